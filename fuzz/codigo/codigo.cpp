// The connection code pasted on the status page ("BV1:" + URL-safe base64 of JSON).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "print_agent/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  auto cfg = bv::LeerCodigo(std::string_view(reinterpret_cast<const char*>(datos), n));
  // An accepted code always names an address the client can ask.
  if (cfg && !(cfg->URL.starts_with("http://") || cfg->URL.starts_with("https://")))
    __builtin_trap();
  return 0;
}
