// UTF-8 and UTF-16 at the program's edges (platform calls, file formats). Malformed input
// never fails: each bad byte or unpaired surrogate becomes U+FFFD. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace bv {

inline constexpr char32_t kReemplazo = 0xFFFD;

// Decodes the code point at s[pos] and moves pos past it (one byte for a malformed one).
char32_t leerUtf8(std::string_view s, size_t& pos);
void anadirUtf8(std::string& destino, char32_t c);

std::u16string utf16De(std::string_view utf8);
std::string utf8De(std::u16string_view utf16);

}  // namespace bv
