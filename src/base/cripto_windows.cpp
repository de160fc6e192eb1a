// Random bytes and SHA-256 from the system (CNG, bcrypt.dll); X25519 and Ed25519 from
// libsodium, linked in statically, because CNG's curve25519 is missing from mingw's headers
// and from Wine, and CNG has no Ed25519 at all.
#include <windows.h>

#include <bcrypt.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <climits>

#include "base/cripto.h"

namespace bv {
namespace {

bool bien(NTSTATUS s) { return s >= 0; }

// The SHA-256 provider, opened once: CNG lets any number of threads create hashes from one
// provider handle. Null when the system has none.
BCRYPT_ALG_HANDLE proveedorSha256() {
  static const BCRYPT_ALG_HANDLE proveedor = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!bien(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{};
    return h;
  }();
  return proveedor;
}

bool sodioListo() {
  // sodium_init may be called from several threads; the first call does the work.
  static const bool listo = sodium_init() >= 0;
  return listo;
}

}  // namespace

Hecho bytesAleatorios(std::span<unsigned char> destino) {
  size_t hecho = 0;
  while (hecho < destino.size()) {
    const ULONG n = static_cast<ULONG>(std::min<size_t>(destino.size() - hecho, ULONG_MAX));
    if (!bien(
            BCryptGenRandom(nullptr, destino.data() + hecho, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return Error("no se pueden obtener bytes aleatorios del sistema");
    }
    hecho += n;
  }
  return {};
}

Resultado<Bytes32> publicaX25519(const Bytes32& privada) {
  if (!sodioListo()) return Error("no se puede iniciar libsodium");
  Bytes32 publica{};
  if (crypto_scalarmult_curve25519_base(publica.data(), privada.data()) != 0) {
    return Error("no se puede derivar la clave pública X25519");
  }
  return publica;
}

bool firmaEd25519Valida(const Bytes32& publica, std::string_view mensaje, const Bytes64& firma) {
  if (!sodioListo()) return false;
  return crypto_sign_verify_detached(firma.data(),
                                     reinterpret_cast<const unsigned char*>(mensaje.data()),
                                     mensaje.size(), publica.data()) == 0;
}

namespace {

// libsodium's secret key: the seed followed by its public key.
struct ParEd25519 {
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secreta{};
  Bytes32 publica{};
  ~ParEd25519() { sodium_memzero(secreta.data(), secreta.size()); }
};

bool parDe(const Bytes32& semilla, ParEd25519& par) {
  return sodioListo() &&
         crypto_sign_seed_keypair(par.publica.data(), par.secreta.data(), semilla.data()) == 0;
}

}  // namespace

Resultado<Bytes32> publicaEd25519(const Bytes32& semilla) {
  ParEd25519 par;
  if (!parDe(semilla, par)) return Error("clave privada Ed25519 no válida");
  return par.publica;
}

Resultado<Bytes64> firmarEd25519(const Bytes32& semilla, std::string_view mensaje) {
  ParEd25519 par;
  Bytes64 firma{};
  if (!parDe(semilla, par) ||
      crypto_sign_detached(firma.data(), nullptr,
                           reinterpret_cast<const unsigned char*>(mensaje.data()), mensaje.size(),
                           par.secreta.data()) != 0) {
    return Error("no se puede firmar con Ed25519");
  }
  return firma;
}

struct Sha256::Estado {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool fallo = false;
};

Sha256::Sha256() : e_(std::make_unique<Estado>()) {
  const BCRYPT_ALG_HANDLE proveedor = proveedorSha256();
  // The hash object's memory is CNG's own (no buffer given), as Windows 7 and later allow.
  e_->fallo = proveedor == nullptr ||
              !bien(BCryptCreateHash(proveedor, &e_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() {
  if (e_->hash != nullptr) BCryptDestroyHash(e_->hash);
}

void Sha256::Anadir(const void* datos, size_t n) {
  auto* p = static_cast<unsigned char*>(const_cast<void*>(datos));  // CNG's signature lacks const
  while (!e_->fallo && n > 0) {
    const ULONG trozo = static_cast<ULONG>(std::min<size_t>(n, ULONG_MAX));
    if (!bien(BCryptHashData(e_->hash, p, trozo, 0))) e_->fallo = true;
    p += trozo;
    n -= trozo;
  }
}

Resultado<Bytes32> Sha256::Final() {
  Bytes32 d{};
  if (e_->fallo || !bien(BCryptFinishHash(e_->hash, d.data(), static_cast<ULONG>(d.size()), 0))) {
    e_->fallo = true;
    return Error("no se puede calcular el SHA-256");
  }
  e_->fallo = true;  // a finished CNG hash takes no more data
  return d;
}

}  // namespace bv
