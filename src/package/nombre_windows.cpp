#include "package/nombre.h"

namespace bv {

std::string nombrePaquete() { return "brevanto-local-windows.zip"; }

std::string sistemaDeProgramas() { return "windows"; }

}  // namespace bv
