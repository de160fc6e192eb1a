// The pure halves of the PHP environment, apart so they can be tested on any platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv {

// "NOMBRE=valor" entries with every name once, holding its last value (at the place where
// it first appeared); names compared without letter case when sinMayusculas.
std::vector<std::string> combinarEntorno(const std::vector<std::string>& entradas,
                                         bool sinMayusculas);

// The entries of an entorno.json: a JSON object whose members are all strings. Anything
// else (not JSON, not an object, one member of another type) gives none at all.
std::vector<std::string> entradasDeEntornoJson(std::string_view texto);

}  // namespace bv
