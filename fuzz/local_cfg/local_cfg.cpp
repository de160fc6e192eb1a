// The local POS's "local.json" as it is loaded at start: an unusable file is put aside
// beside itself, so each input gets a folder of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "local_pos/ajustes.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  static const fs::path carpeta = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string plantilla =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bv-fuzz-local-XXXXXX";
    if (mkdtemp(plantilla.data()) == nullptr) std::abort();
    return fs::path(plantilla);
  }();
  const fs::path ruta = carpeta / "local.json";
  std::FILE* f = std::fopen(ruta.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (n > 0 && std::fwrite(datos, 1, n, f) != n) std::abort();
  std::fclose(f);
  auto leida = bv::cargarCfg(ruta.string(), bv::Pared(std::chrono::seconds(1700000000)));
  // A file is read or put aside, never lost: then the settings written back read the same.
  if (leida && leida->apartado.empty()) {
    if (!fs::exists(ruta)) __builtin_trap();
    if (auto g = bv::guardarCfg(ruta.string(), leida->cfg); g) {
      auto otra = bv::cargarCfg(ruta.string(), bv::Pared(std::chrono::seconds(1700000000)));
      if (!otra || !otra->apartado.empty() || !(otra->cfg == leida->cfg)) __builtin_trap();
    }
  }
  if (leida && !leida->apartado.empty() && !fs::exists(leida->apartado)) __builtin_trap();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(carpeta, ec)) fs::remove(e.path(), ec);
  return 0;
}
