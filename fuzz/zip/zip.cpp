// The package zip: opened from a file (data in front of the archive allowed), its version
// read, every entry unpacked into a fresh folder; nothing may land outside it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/comun/caja.h"
#include "package/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  static bv::fuzz::Caja caja;
  static const std::string archivo = [] {
    const auto p = caja.Padre() / "paquete.zip";
    caja.Permitir(p);
    return p.string();
  }();
  std::FILE* f = std::fopen(archivo.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (n > 0 && std::fwrite(datos, 1, n, f) != n) std::abort();
  std::fclose(f);
  const std::string destino = caja.Nueva();
  if (auto zip = bv::Zip::Abrir(archivo)) {
    (void)bv::leerVersion(**zip);
    (void)bv::extraer(**zip, destino, [](int p) {
      if (p < 0 || p > 100) __builtin_trap();
    });
  }
  caja.Comprobar();
  return 0;
}
