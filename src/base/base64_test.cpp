/*
 * Checks encoding and decoding in both alphabets, by round trip and against known text, then a
 * table of malformed inputs with the exact message, position included.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Base64, IdaYVueltaEnAmbosAlfabetos) {
  std::string todos;
  for (int b = 0; b < 256; ++b) todos.push_back(static_cast<char>(b));
  for (const std::string& d : {std::string(), std::string("f"), std::string("fo"),
                               std::string("foo"), std::string("\xfb\xff"), todos}) {
    for (const auto forma : {Base64::Estandar, Base64::UrlSinRelleno}) {
      const std::string t = codificarBase64(d, forma);
      const auto r = decodificarBase64(t, forma);
      ASSERT_TRUE(r) << t;
      EXPECT_EQ(*r, d);
    }
  }
  // These bytes are sextets 62, 63 and 60: the two characters in which the alphabets differ, then
  // "8".
  EXPECT_EQ(codificarBase64("\xfb\xff", Base64::Estandar), "+/8=");
  EXPECT_EQ(codificarBase64("\xfb\xff", Base64::UrlSinRelleno), "-_8");
}

TEST(Base64, RechazaLoQueNoEs) {
  struct Caso {
    const char* texto;
    Base64 forma;
    const char* mensaje;
  };
  // In the standard form a wrong length is reported before any character is looked at, so "Zm9v!"
  // fails at 5 - 1 = 4 for its length. "Zm=v" has a good length, but only trailing "=" are
  // dropped, so its own fails at byte 2. In the URL form "=" is just a character outside the
  // alphabet.
  const Caso casos[] = {
      {"Zm9v!", Base64::Estandar, "base64 no válido en el byte 4"},
      {"Zm9", Base64::Estandar, "base64 no válido en el byte 0"},  // padding required
      {"Zg", Base64::Estandar, "base64 no válido en el byte 0"},
      {"Zm=v", Base64::Estandar, "base64 no válido en el byte 2"},
      {"Z===", Base64::Estandar, "base64 no válido en el byte 1"},
      {"-_8=", Base64::Estandar, "base64 no válido en el byte 0"},  // URL alphabet
      {"+/8", Base64::UrlSinRelleno, "base64 no válido en el byte 0"},
      {"Zm9vY", Base64::UrlSinRelleno, "base64 no válido en el byte 4"},  // cut short
      {"Zg==", Base64::UrlSinRelleno, "base64 no válido en el byte 2"},
      {"Zm9v\n", Base64::Estandar, "base64 no válido en el byte 4"},
  };
  for (const auto& c : casos) {
    const auto r = decodificarBase64(c.texto, c.forma);
    ASSERT_FALSE(r) << c.texto;
    EXPECT_EQ(r.error().Mensaje(), c.mensaje) << c.texto;
  }
}

}  // namespace
}  // namespace bv
