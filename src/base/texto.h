// Small text helpers shared by the modules. Pure functions on UTF-8 text.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

namespace bv {

// ASCII letters to lower case; every other byte unchanged.
std::string minusculas(std::string_view s);

// Without Unicode white space at either end (tabs, line ends, no-break spaces...).
std::string_view recortarEspacios(std::string_view s);

// What a child's output is reduced to before it reaches a message.
// First line of a text: trimmed, cut at the first line feed, at most 200 bytes.
std::string primeraLinea(std::string_view texto);
// The last n lines (carriage returns removed, trimmed) joined with " · ".
std::string ultimasLineas(std::string_view texto, size_t n);

// Whether texto is one decimal number that fits in n, and nothing else (no spaces, no "+";
// a "-" only for signed types). n is left as it was otherwise.
template <class T>
bool leerNumero(std::string_view texto, T& n) {
  T v{};
  const auto [fin, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), v);
  if (texto.empty() || ec != std::errc() || fin != texto.data() + texto.size()) return false;
  n = v;
  return true;
}

}  // namespace bv
