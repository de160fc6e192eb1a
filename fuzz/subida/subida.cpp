// The cloud's reply to a backup upload. The first byte picks the HTTP status it came with.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backup/subida.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  if (n == 0) return 0;
  static constexpr long kEstados[] = {200, 201, 400, 401, 403, 413, 500, 502};
  const long estado = kEstados[datos[0] % 8];
  auto v = bv::veredictoSubida(estado,
                               std::string_view(reinterpret_cast<const char*>(datos) + 1, n - 1));
  // A refusal always says something.
  if (!v && v.error().Mensaje().empty()) __builtin_trap();
  return 0;
}
