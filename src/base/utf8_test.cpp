#include "base/utf8.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Utf8, DecodificaYSustituyeLoMalFormado) {
  struct Caso {
    std::string entrada;
    std::u32string esperado;
  };
  const Caso casos[] = {
      {"año", U"año"},
      {"\xF0\x9F\x8D\xBA", U"\U0001F37A"},                // outside the BMP
      {"\xC3", U"\uFFFD"},                                // truncated
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"a\x80z", U"a\uFFFDz"},
  };
  for (const auto& c : casos) {
    std::u32string r;
    for (size_t pos = 0; pos < c.entrada.size();) r.push_back(leerUtf8(c.entrada, pos));
    EXPECT_EQ(r, c.esperado) << c.entrada;
  }
}

TEST(Utf8, IdaYVueltaPorUtf16) {
  const std::string texto = "Peluquería 🍺 ñ";
  const std::u16string w = utf16De(texto);
  EXPECT_EQ(w, u"Peluquería 🍺 ñ");
  EXPECT_EQ(utf8De(w), texto);
}

TEST(Utf8, SustitutoSueltoEnUtf16DaReemplazo) {
  EXPECT_EQ(utf8De(std::u16string{u'a', char16_t(0xD800), u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8De(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8De(std::u16string{char16_t(0xD83C)}), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace bv
