// A text in double quotes with backslash escapes, for naming a printer (or any name that
// came from outside) inside a message: quotes, backslashes, control characters and bytes
// that are not UTF-8 are escaped, so the message stays one readable line. Pure function.
#pragma once

#include <string>
#include <string_view>

namespace bv {

std::string entrecomillado(std::string_view texto);

}  // namespace bv
