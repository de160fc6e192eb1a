#include "package/nombre.h"

namespace bv {

std::string nombrePaquete() { return "brevanto-local-linux.zip"; }

std::string sistemaDeProgramas() { return "linux"; }

}  // namespace bv
