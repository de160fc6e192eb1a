// The program's few cryptographic needs behind one small interface, so that each platform
// takes them from its own library: OpenSSL's libcrypto on Linux (cripto_posix.cpp), Windows
// CNG and libsodium on Windows (cripto_windows.cpp). Any thread; nothing is shared between
// calls or objects.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

using Bytes32 = std::array<unsigned char, 32>;

// Fills destino from the system's secure random source.
Hecho bytesAleatorios(std::span<unsigned char> destino);

// An X25519 key pair: the private key from the secure random source, the public key derived
// from it.
struct ParX25519 {
  Bytes32 privada;
  Bytes32 publica;
};
Resultado<ParX25519> nuevoParX25519();
// The public key of a private one (the X25519 function applied to the base point).
Resultado<Bytes32> publicaX25519(const Bytes32& privada);

// Ed25519 (RFC 8032): what the program's updates are signed with. The program only verifies;
// signing is for the publisher's side (the demo cloud's and the tests').
using Bytes64 = std::array<unsigned char, 64>;
// Whether firma is the signature of mensaje by publica. A malformed key or signature is
// simply not a valid signature.
bool firmaEd25519Valida(const Bytes32& publica, std::string_view mensaje, const Bytes64& firma);
// The public key of a 32-byte seed (RFC 8032's private key).
Resultado<Bytes32> publicaEd25519(const Bytes32& semilla);
Resultado<Bytes64> firmarEd25519(const Bytes32& semilla, std::string_view mensaje);

// SHA-256 over data given in pieces, so that a stream is hashed as it passes. One object per
// digest; not for several threads at once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Anadir(const void* datos, size_t n);
  void Anadir(std::string_view s) { Anadir(s.data(), s.size()); }
  // The digest of everything added; an error when the platform's library failed at any step
  // (then no digest can be trusted). Call once.
  Resultado<Bytes32> Final();

 private:
  struct Estado;
  std::unique_ptr<Estado> e_;
};

// Bytes as lower-case hexadecimal, two characters each, high half first.
std::string hex(std::span<const unsigned char> bytes);

}  // namespace bv
