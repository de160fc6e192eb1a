/*
 * Fixes the name under which the package is looked for and downloaded on Linux.
 */
#include "package/nombre.h"

namespace bv {

std::string nombrePaquete() { return "brevanto-local-linux.zip"; }

}  // namespace bv
