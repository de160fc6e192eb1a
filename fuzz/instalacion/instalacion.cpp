// The JSON lines that the installation script prints.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "local_pos/instalacion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  (void)bv::leerResultadoInstalacion(std::string_view(reinterpret_cast<const char*>(datos), n));
  return 0;
}
