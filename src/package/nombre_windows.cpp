/*
 * Fixes the name under which the package is looked for and downloaded on Windows.
 */
#include "package/nombre.h"

namespace bv {

std::string nombrePaquete() { return "brevanto-local-windows.zip"; }

}  // namespace bv
