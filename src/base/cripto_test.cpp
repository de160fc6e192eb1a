/*
 * Checks the crypto interface through its public functions, so the same expectations apply
 * whichever platform library is linked. Reference vectors are decoded from hexadecimal, run
 * through the functions and compared as text again with hex. Other tests set the interface against
 * itself: a derived key against its pair, a signature against altered input. ASSERT guards each
 * result before it is dereferenced, since a failed one holds no value.
 */
#include "base/cripto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace bv {
namespace {

// Takes 64 hexadecimal digits, two a byte: "8520..." gives 0x85 (133) and then 0x20 (32). Digits
// beyond the 64th are ignored, and a missing pair makes substr or stoi throw.
Bytes32 deHex(const std::string& h) {
  Bytes32 b{};
  for (size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<unsigned char>(std::stoi(h.substr(2 * i, 2), nullptr, 16));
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

template <size_t N>
std::array<unsigned char, N> deHexN(const std::string& h) {
  std::array<unsigned char, N> b{};
  for (size_t i = 0; i < N; ++i)
    b[i] = static_cast<unsigned char>(std::stoi(h.substr(2 * i, 2), nullptr, 16));
  return b;
}

// RFC 8032, section 7.1, tests 1 and 2: both platforms' libraries must agree with it.
TEST(Cripto, Ed25519DeLosVectoresDeReferencia) {
  struct Caso {
    const char* semilla;
    const char* publica;
    // Owned text, so the message may be empty or hold any byte; in the second case it is the
    // single byte 0x72.
    std::string mensaje;
    const char* firma;
  };
  for (const Caso& c :
       {Caso{"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
             "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
             "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3"
             "9701cf9b46bd25bf5f059"
             "5bbe24655141438e7a100b"},
        Caso{"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
             "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "\x72",
             "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3"
             "613d0f11d8c387b2eae"
             "b4302aeeb00d291612bb0c00"}}) {
    const auto semilla = deHexN<32>(c.semilla);
    const auto publica = publicaEd25519(semilla);
    ASSERT_TRUE(publica) << publica.error().Mensaje();
    EXPECT_EQ(hex(*publica), c.publica);
    const auto firma = firmarEd25519(semilla, c.mensaje);
    ASSERT_TRUE(firma) << firma.error().Mensaje();
    // Ed25519 signatures have no random part, so the bytes can be compared exactly.
    EXPECT_EQ(hex(*firma), c.firma);
    EXPECT_TRUE(firmaEd25519Valida(*publica, c.mensaje, *firma));
  }
}

// What an altered update looks like: one bit off anywhere, or another key.
TEST(Cripto, Ed25519RechazaCualquierCambio) {
  const auto semilla =
      deHexN<32>("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
  const auto publica = publicaEd25519(semilla);
  const std::string mensaje = R"({"serie":7,"version":"2026.10.15"})";
  const auto firma = firmarEd25519(semilla, mensaje);
  ASSERT_TRUE(publica && firma);
  // The untouched signature must pass first; otherwise the rejections below would prove nothing.
  ASSERT_TRUE(firmaEd25519Valida(*publica, mensaje, *firma));

  std::string otro = mensaje;
  // Index 9 is the digit after "serie":, so 7 becomes 8 and the length stays the same.
  otro[9] = '8';
  EXPECT_FALSE(firmaEd25519Valida(*publica, otro, *firma));
  EXPECT_FALSE(firmaEd25519Valida(*publica, mensaje + " ", *firma));
  Bytes64 mala = *firma;
  // The second half of a signature is a little-endian number, so this changes its highest byte.
  mala[63] ^= 0x01;
  EXPECT_FALSE(firmaEd25519Valida(*publica, mensaje, mala));
  Bytes32 otraClave = *publica;
  otraClave[0] ^= 0x80;
  EXPECT_FALSE(firmaEd25519Valida(otraClave, mensaje, *firma));
  EXPECT_FALSE(firmaEd25519Valida(Bytes32{}, mensaje, *firma));  // not even a point
  EXPECT_FALSE(firmaEd25519Valida(*publica, mensaje, Bytes64{}));
}

TEST(Cripto, Sha256PorPiezasIgualQueDeUnaVez) {
  struct Caso {
    std::string datos;
    const char* esperado;
  };
  for (const Caso& c :
       {Caso{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Caso{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Caso{std::string(1000000, 'a'),
             "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}}) {
    Sha256 entero;
    entero.Anadir(c.datos);
    const auto d1 = entero.Final();
    ASSERT_TRUE(d1);
    EXPECT_EQ(hex(*d1), c.esperado);

    Sha256 trozos;  // uneven pieces, as a download delivers them
    // i advances by the old paso before the next one is computed: 1, 4, 13, 40 and so on, at most
    // 8191 and, through the + 1, never 0. "abc" arrives as 1 byte and then 2, and the empty text
    // adds no piece at all.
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
  // A function that left the buffer untouched would insert the same text four times and leave a
  // single entry.
  EXPECT_EQ(vistos.size(), 4u);
  EXPECT_TRUE(bytesAleatorios({}));
}

}  // namespace
}  // namespace bv
