// The body of a "/directo" print request.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "status_web/directo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  auto t = bv::leerTicketDirecto(std::string_view(reinterpret_cast<const char*>(datos), n));
  if (t && t->bytes.empty()) __builtin_trap();
  return 0;
}
