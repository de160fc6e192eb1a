// The print queue's answer to "print-next": the job, then its ticket's base64 as the print
// loop decodes it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/base64.h"
#include "print_agent/cliente.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  auto t = bv::leerTrabajo(std::string_view(reinterpret_cast<const char*>(datos), n));
  if (t) (void)bv::decodificarBase64(t->Escpos, bv::Base64::Estandar);
  return 0;
}
