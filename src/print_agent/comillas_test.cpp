/*
 * Compares entrecomillado with exact expected texts, from the empty text to bytes that are not
 * UTF-8.
 */
#include "print_agent/comillas.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Entrecomillado, EscapaLoQueRomperiaLaLinea_yDejaElTextoLegible) {
  struct Caso {
    std::string texto, esperado;
  };
  // The q delimiter is needed because some expected texts contain )", which would end a plain raw
  // string. The length 3 keeps the inner NUL.
  for (const auto& c : {
           Caso{"", R"q("")q"}, Caso{"EPSON TM-T20 (cocina)", R"q("EPSON TM-T20 (cocina)")q"},
           Caso{"Impresión ñ €", "\"Impresión ñ €\""},
           Caso{R"q(\\srv\"x")q", R"q("\\\\srv\\\"x\"")q"},
           Caso{"a\nb\tc\r\x01\x7f", R"q("a\nb\tc\r\x01\x7f")q"},
           Caso{std::string("a\0b", 3), R"q("a\x00b")q"},
           Caso{"\xff\xc3(", R"q("\xff\xc3(")q"},     // not UTF-8: byte by byte
           Caso{"\xc2\x85", R"q("\u0085")q"},         // a C1 control character
           Caso{"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD stays
       }) {
    EXPECT_EQ(entrecomillado(c.texto), c.esperado) << c.texto;
  }
}

}  // namespace
}  // namespace bv
