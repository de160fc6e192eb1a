// Small text helpers shared by the modules. Pure functions on UTF-8 text.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace bv
