// The application's local/entorno.json, then merged with the program's own entries as the
// PHP environment is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "local_pos/scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  auto entradas =
      bv::entradasDeEntornoJson(std::string_view(reinterpret_cast<const char*>(datos), n));
  std::vector<std::string> todas{"BV_LOCAL=1", "PATH=/usr/bin"};
  todas.insert(todas.end(), entradas.begin(), entradas.end());
  (void)bv::combinarEntorno(todas, true);
  (void)bv::combinarEntorno(todas, false);
  return 0;
}
