#include "base/cripto.h"

namespace bv {

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string r;
  r.reserve(2 * bytes.size());
  for (const unsigned char b : bytes) {
    r.push_back(kHex[b >> 4]);
    r.push_back(kHex[b & 15]);
  }
  return r;
}

// The same on every platform: only the random source and the curve come from its library.
Resultado<ParX25519> nuevoParX25519() {
  ParX25519 par{};
  if (auto r = bytesAleatorios(par.privada); !r) return r.error();
  auto publica = publicaX25519(par.privada);
  if (!publica) return publica.error();
  par.publica = *publica;
  return par;
}

}  // namespace bv
