#include "http/formulario.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Formulario, CodificaComoUnFormularioHtml) {
  EXPECT_EQ(
      codificarFormulario({{"v", "2026.09.29"}, {"token", "a b"}, {"id", "7"}, {"action", "x"}}),
      "action=x&id=7&token=a+b&v=2026.09.29");
  EXPECT_EQ(escaparFormulario("Sin papel & atascada: 50% ñ/~-_."),
            "Sin+papel+%26+atascada%3A+50%25+%C3%B1%2F~-_.");
  EXPECT_EQ(codificarFormulario({}), "");
  EXPECT_EQ(codificarFormulario({{"impresoras", "null"}, {"predeterminada", ""}}),
            "impresoras=null&predeterminada=");
}

TEST(Formulario, DecodificaPerdonandoLoMalFormado) {
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(decodificarFormulario("b=2&a=1+%C3%B1&&c&d="),
            (P{{"b", "2"}, {"a", "1 ñ"}, {"c", ""}, {"d", ""}}));
  EXPECT_EQ(decodificarFormulario("a=%&b=%4&c=%zz&d=ok"), (P{{"d", "ok"}}));
  EXPECT_EQ(decodificarFormulario(""), P{});
  EXPECT_EQ(decodificarFormulario(codificarFormulario({{"error", "x&y=z %"}})),
            (P{{"error", "x&y=z %"}}));
}

}  // namespace
}  // namespace bv
