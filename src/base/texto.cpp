#include "base/texto.h"

#include "base/utf8.h"

namespace bv {
namespace {

bool esEspacio(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

std::string minusculas(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return r;
}

std::string_view recortarEspacios(std::string_view s) {
  size_t inicio = 0;
  while (inicio < s.size()) {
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
    if (pos != fin || !esEspacio(c)) break;
    fin = antes;
  }
  return s.substr(inicio, fin - inicio);
}

}  // namespace bv
