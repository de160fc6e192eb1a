/*
 * Implements the crypto interface with OpenSSL's EVP calls and RAND_bytes. Keys arrive as raw
 * bytes and become an EVP_PKEY for the length of one call. The one-shot functions turn an OpenSSL
 * failure into an Error, or into false when verifying. Sha256 instead keeps a context between
 * calls and remembers a failure until Final reports it.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "base/cripto.h"

namespace bv {

Hecho bytesAleatorios(std::span<unsigned char> destino) {
  size_t hecho = 0;
  while (hecho < destino.size()) {
    // RAND_bytes counts in int, so larger requests go in pieces: 3,221,225,472 bytes take one of
    // 2,147,483,647 and one of 1,073,741,825. An empty span skips the loop and succeeds.
    const int n = static_cast<int>(std::min<size_t>(destino.size() - hecho, INT_MAX));
    if (RAND_bytes(destino.data() + hecho, n) != 1) {
      return Error("no se pueden obtener bytes aleatorios del sistema");
    }
    hecho += static_cast<size_t>(n);
  }
  return {};
}

namespace {

Resultado<Bytes32> publicaDe(EVP_PKEY* clave) {
  Bytes32 publica{};
  size_t n = publica.size();
  // n goes in as the room available and comes back as the bytes written, so it must still be 32.
  if (EVP_PKEY_get_raw_public_key(clave, publica.data(), &n) != 1 || n != publica.size()) {
    return Error("no se puede derivar la clave pública X25519");
  }
  return publica;
}

}  // namespace

Resultado<Bytes32> publicaX25519(const Bytes32& privada) {
  EVP_PKEY* clave =
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privada.data(), privada.size());
  if (clave == nullptr) return Error("clave privada X25519 no válida");
  auto r = publicaDe(clave);
  // r already holds its own copy of the bytes or the error, so the key can go whatever the
  // outcome.
  EVP_PKEY_free(clave);
  return r;
}

namespace {

// The key from its raw bytes, freed with the holder.
struct ClaveEvp {
  EVP_PKEY* p = nullptr;
  ~ClaveEvp() { EVP_PKEY_free(p); }
};
struct ContextoEvp {
  EVP_MD_CTX* p = EVP_MD_CTX_new();
  ~ContextoEvp() { EVP_MD_CTX_free(p); }
};

}  // namespace

bool firmaEd25519Valida(const Bytes32& publica, std::string_view mensaje, const Bytes64& firma) {
  ClaveEvp clave{
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publica.data(), publica.size())};
  ContextoEvp ctx;
  if (clave.p == nullptr || ctx.p == nullptr) return false;
  // No digest is named because Ed25519 hashes the message itself; that also makes it one-shot,
  // with the whole message given to EVP_DigestVerify.
  if (EVP_DigestVerifyInit(ctx.p, nullptr, nullptr, nullptr, clave.p) != 1) return false;
  // A mismatch gives 0 and other failures may give a negative value, so only 1 counts as valid.
  return EVP_DigestVerify(ctx.p, firma.data(), firma.size(),
                          reinterpret_cast<const unsigned char*>(mensaje.data()),
                          mensaje.size()) == 1;
}

Resultado<Bytes32> publicaEd25519(const Bytes32& semilla) {
  ClaveEvp clave{
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, semilla.data(), semilla.size())};
  Bytes32 publica{};
  size_t n = publica.size();
  if (clave.p == nullptr || EVP_PKEY_get_raw_public_key(clave.p, publica.data(), &n) != 1 ||
      n != publica.size()) {
    return Error("clave privada Ed25519 no válida");
  }
  return publica;
}

Resultado<Bytes64> firmarEd25519(const Bytes32& semilla, std::string_view mensaje) {
  ClaveEvp clave{
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, semilla.data(), semilla.size())};
  ContextoEvp ctx;
  Bytes64 firma{};
  size_t n = firma.size();
  if (clave.p == nullptr || ctx.p == nullptr ||
      EVP_DigestSignInit(ctx.p, nullptr, nullptr, nullptr, clave.p) != 1 ||
      EVP_DigestSign(ctx.p, firma.data(), &n,
                     reinterpret_cast<const unsigned char*>(mensaje.data()), mensaje.size()) != 1 ||
      n != firma.size()) {
    return Error("no se puede firmar con Ed25519");
  }
  return firma;
}

struct Sha256::Estado {
  EVP_MD_CTX* ctx = nullptr;
  // Once set it stays set: after a lost piece the digest would be that of other data.
  bool fallo = false;
};

Sha256::Sha256() : e_(std::make_unique<Estado>()) {
  e_->ctx = EVP_MD_CTX_new();
  e_->fallo = e_->ctx == nullptr || EVP_DigestInit_ex(e_->ctx, EVP_sha256(), nullptr) != 1;
}

// EVP_MD_CTX_free accepts null, which ctx is when its allocation failed.
Sha256::~Sha256() { EVP_MD_CTX_free(e_->ctx); }

void Sha256::Anadir(const void* datos, size_t n) {
  if (e_->fallo || n == 0) return;
  if (EVP_DigestUpdate(e_->ctx, datos, n) != 1) e_->fallo = true;
}

Resultado<Bytes32> Sha256::Final() {
  Bytes32 d{};
  unsigned int n = 0;
  if (e_->fallo || EVP_DigestFinal_ex(e_->ctx, d.data(), &n) != 1 || n != d.size()) {
    e_->fallo = true;
    return Error("no se puede calcular el SHA-256");
  }
  return d;
}

}  // namespace bv
