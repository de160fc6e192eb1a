/*
 * Checks the cryptographic interface against known answers where the result is fixed, and by
 * comparing results with each other where it is random. The tests use only the public functions,
 * so they hold for whichever platform implementation is linked. Digests and keys are compared as
 * hexadecimal text, which makes hex part of what is exercised.
 */
#include "base/cripto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace bv {
namespace {

// Expects at least 64 hexadecimal digits, two for each of the 32 bytes; std::stoi throws on a pair
// that does not start with one.
Bytes32 deHex(const std::string& h) {
  Bytes32 b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(std::stoi(h.substr(2 * i, 2), nullptr, 16));
  return b;
}

TEST(Cripto, X25519DeLosVectoresDeReferencia) {
  struct Caso {
    const char* privada;
    const char* publica;
  };
  for (const Caso c : {Caso{"77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
                            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
                       Caso{"5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
                            "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"}}) {
    const auto publica = publicaX25519(deHex(c.privada));
    ASSERT_TRUE(publica) << publica.error().Mensaje();
    EXPECT_EQ(hex(*publica), c.publica);
  }
}

TEST(Cripto, ParesNuevosDistintosYCoherentes) {
  const auto a = nuevoParX25519();
  const auto b = nuevoParX25519();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->privada, b->privada);
  // Deriving again from the private half shows that the two halves belong together.
  const auto publica = publicaX25519(a->privada);
  ASSERT_TRUE(publica);
  EXPECT_EQ(*publica, a->publica);
}

TEST(Cripto, Sha256PorPiezasIgualQueDeUnaVez) {
  struct Caso {
    std::string datos;
    const char* esperado;
  };
  for (const Caso& c : {Caso{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                        Caso{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                        Caso{std::string(1000000, 'a'),
                             "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}}) {
    Sha256 entero;
    entero.Anadir(c.datos);
    const auto d1 = entero.Final();
    ASSERT_TRUE(d1);
    EXPECT_EQ(hex(*d1), c.esperado);

    Sha256 trozos;  // uneven pieces, as a download delivers them
    // Steps run 1, 4, 13, 40 and so on, wrapping below 8192; the added 1 keeps them from reaching
    // zero. "abc" goes in as 1 byte, then min(4, 2) = 2, and empty data adds no piece at all.
    for (size_t i = 0, paso = 1; i < c.datos.size(); i += paso, paso = paso * 3 % 8191 + 1) {
      trozos.Anadir(c.datos.data() + i, std::min(paso, c.datos.size() - i));
    }
    const auto d2 = trozos.Final();
    ASSERT_TRUE(d2);
    EXPECT_EQ(hex(*d2), c.esperado);
  }
}

TEST(Cripto, BytesAleatoriosLlenanElDestino) {
  std::set<std::string> vistos;
  for (int i = 0; i < 4; ++i) {
    std::array<unsigned char, 16> b{};
    ASSERT_TRUE(bytesAleatorios(b));
    vistos.insert(hex(b));
  }
  // A repeated value, or two buffers left at zero, would make the set smaller than four.
  EXPECT_EQ(vistos.size(), 4u);
  EXPECT_TRUE(bytesAleatorios({}));
}

}  // namespace
}  // namespace bv
