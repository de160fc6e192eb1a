// Small text helpers shared by the modules. Pure functions on UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace bv {

// ASCII letters to lower case; every other byte unchanged.
std::string minusculas(std::string_view s);

// Without Unicode white space at either end (tabs, line ends, no-break spaces...).
std::string_view recortarEspacios(std::string_view s);

}  // namespace bv
