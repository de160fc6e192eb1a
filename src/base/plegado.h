// Comparing texts without regard to letter case, by Unicode simple case folding (so "É"
// equals "é" and the Kelvin sign equals "k"). Pure functions over a constant table.
#pragma once

#include <string_view>

namespace bv {

char32_t plegar(char32_t c);

// True when the two UTF-8 texts are equal after folding every code point.
bool igualesSinMayusculas(std::string_view a, std::string_view b);

}  // namespace bv
