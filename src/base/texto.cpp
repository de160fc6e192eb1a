#include "base/texto.h"

#include <vector>

#include "base/utf8.h"

namespace bv {
namespace {

bool esEspacio(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string sinFinDeLinea(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

}  // namespace

std::string minusculas(std::string_view s) {
  std::string r(s);
  // Bytes outside A to Z stay as they are, so multi-byte characters are not damaged and the locale
  // plays no part.
  for (char& c : r) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return r;
}

std::string_view recortarEspacios(std::string_view s) {
  size_t inicio = 0;
  while (inicio < s.size()) {
    // leerUtf8 moves pos past what it read; inicio follows only once that proved to be space.
    size_t pos = inicio;
    if (!esEspacio(leerUtf8(s, pos))) break;
    inicio = pos;
  }
  size_t fin = s.size();
  while (fin > inicio) {
    // Step back to the start of the last code point.
    size_t antes = fin - 1;
    while (antes > inicio && (static_cast<unsigned char>(s[antes]) & 0xC0) == 0x80) --antes;
    size_t pos = antes;
    const char32_t c = leerUtf8(s, pos);
    // A sequence that does not end exactly at fin is malformed, so it is kept as text and the
    // trimming stops.
    if (pos != fin || !esEspacio(c)) break;
    fin = antes;
  }
  // The result is a view into s and is valid only while the caller's text lives.
  return s.substr(inicio, fin - inicio);
}

std::string primeraLinea(std::string_view texto) {
  std::string_view t = recortarEspacios(texto);
  t = t.substr(0, t.find('\n'));
  if (t.size() > 200) t = t.substr(0, 200);
  // Cutting "uno\r\ndos" at the line feed leaves "uno\r"; the carriage return goes here.
  return sinFinDeLinea(std::string(t));
}

std::string ultimasLineas(std::string_view texto, size_t n) {
  std::string sinCr;
  for (char c : texto) {
    if (c != '\r') sinCr.push_back(c);
  }
  const std::string_view t = recortarEspacios(sinCr);
  std::vector<std::string_view> lineas;
  size_t inicio = 0;
  while (true) {
    const size_t fin = t.find('\n', inicio);
    lineas.push_back(t.substr(inicio, fin == std::string_view::npos ? fin : fin - inicio));
    if (fin == std::string_view::npos) break;
    inicio = fin + 1;
  }
  // With 5 lines and n = 3, desde is 2 and the first two are left out. Empty lines in the middle
  // count too.
  const size_t desde = lineas.size() > n ? lineas.size() - n : 0;
  std::string r;
  for (size_t i = desde; i < lineas.size(); ++i) {
    if (i > desde) r += " · ";
    r += lineas[i];
  }
  return r;
}

}  // namespace bv
