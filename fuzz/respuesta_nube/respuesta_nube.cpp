// The cloud's reply to "entrar" and "registrar".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cloud/nube.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  std::string_view texto(reinterpret_cast<const char*>(datos), n);
  (void)bv::decodificarRespuestaNube(texto.substr(0, bv::kMaxRespuestaNube));
  return 0;
}
