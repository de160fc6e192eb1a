// The agent's "config.json" as it is loaded at start.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "print_agent/config.h"

namespace {

// An empty TMPDIR counts as unset. The process id in the name keeps fuzz processes that run side
// by side from overwriting each other's input.
std::string rutaArchivo() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bv-fuzz-config-" +
         std::to_string(getpid()) + ".json";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  static const std::string ruta = rutaArchivo();
  std::FILE* f = std::fopen(ruta.c_str(), "wb");
  if (f == nullptr) std::abort();
  // An empty input skips the write and still leaves an empty file to load.
  if (n > 0 && std::fwrite(datos, 1, n, f) != n) std::abort();
  std::fclose(f);
  (void)bv::CargarConfig(ruta);
  std::remove(ruta.c_str());
  return 0;
}
