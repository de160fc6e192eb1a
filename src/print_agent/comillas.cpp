/*
 * Copies the text into the result one UTF-8 code point at a time, replacing those that would break
 * or blur the line with an escape; entrecomillado decides and anadirHex writes the numeric ones.
 */
#include "print_agent/comillas.h"

#include "base/utf8.h"

namespace bv {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes the digits from the highest down: 0x85 with four digits gives 0085.
void anadirHex(std::string& d, const char* prefijo, unsigned valor, int cifras) {
  d += prefijo;
  for (int i = cifras - 1; i >= 0; --i) d.push_back(kHex[(valor >> (4 * i)) & 0xF]);
}

}  // namespace

std::string entrecomillado(std::string_view t) {
  std::string d = "\"";
  for (size_t pos = 0; pos < t.size();) {
    const size_t inicio = pos;
    const char32_t c = leerUtf8(t, pos);
    // A genuine U+FFFD takes three bytes, so a replacement that consumed one byte means an invalid
    // byte, shown by its raw value.
    if (c == kReemplazo && pos - inicio == 1) {
      anadirHex(d, "\\x", static_cast<unsigned char>(t[inicio]), 2);
      continue;
    }
    switch (c) {
      case '"':
        d += "\\\"";
        break;
      case '\\':
        d += "\\\\";
        break;
      case '\a':
        d += "\\a";
        break;
      case '\b':
        d += "\\b";
        break;
      case '\f':
        d += "\\f";
        break;
      case '\n':
        d += "\\n";
        break;
      case '\r':
        d += "\\r";
        break;
      case '\t':
        d += "\\t";
        break;
      case '\v':
        d += "\\v";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          anadirHex(d, "\\x", static_cast<unsigned>(c), 2);
        } else if (c >= 0x80 && c <= 0x9F) {
          anadirHex(d, "\\u", static_cast<unsigned>(c), 4);
        } else {
          d.append(t.substr(inicio, pos - inicio));
        }
    }
  }
  d += '"';
  return d;
}

}  // namespace bv
