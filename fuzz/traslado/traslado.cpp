// The transfer archive (gzip-compressed tar) as it arrives from the cloud, in pieces, into a
// fresh folder; nothing may land outside it. The first byte sets the size of the pieces, so
// that the reader also meets headers split across them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/traslado.h"
#include "fuzz/comun/caja.h"

namespace {

class Piezas final : public bv::PiezasTraslado {
 public:
  Piezas(std::string_view datos, std::size_t tamano) : resto_(datos), tamano_(tamano) {}
  bool Tomar(std::string& destino) override {
    const std::size_t n = std::min(tamano_, resto_.size());
    destino.assign(resto_.substr(0, n));
    resto_.remove_prefix(n);
    return true;
  }

 private:
  std::string_view resto_;
  const std::size_t tamano_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  if (n == 0) return 0;
  static bv::fuzz::Caja caja;
  const std::size_t tamano = datos[0] < 128 ? std::size_t{1} + datos[0] : std::size_t{65536};
  Piezas piezas(std::string_view(reinterpret_cast<const char*>(datos) + 1, n - 1), tamano);
  const std::string destino = caja.Nueva();
  (void)bv::desempaquetarTraslado(piezas, destino);
  caja.Comprobar();
  return 0;
}
