// multipart/form-data bodies as browsers send them: the text fields by name. Files are
// skipped (the pages take none). Malformed or cut bodies give the fields read so far and
// never crash or loop. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv {

// The boundary parameter of a "multipart/form-data; boundary=..." Content-Type, or empty.
std::string fronteraMultipart(std::string_view tipoContenido);

std::vector<std::pair<std::string, std::string>> camposMultipart(std::string_view cuerpo,
                                                                 std::string_view frontera);

}  // namespace bv
