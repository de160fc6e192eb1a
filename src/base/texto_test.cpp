#include "base/texto.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Texto, RecortarEspaciosUnicode) {
  EXPECT_EQ(recortarEspacios("  \t\r\n BV1:abc \n"), "BV1:abc");
  EXPECT_EQ(recortarEspacios("\xC2\xA0"
                             "a b"
                             "\xE3\x80\x80"),
            "a b");  // no-break, ideographic
  EXPECT_EQ(recortarEspacios("ñ"), "ñ");
  EXPECT_EQ(recortarEspacios("   "), "");
  EXPECT_EQ(recortarEspacios("x\xC3"), "x\xC3");  // a cut sequence is not space
  EXPECT_EQ(minusculas("TPV.LocalHost:9181 Ñ"), "tpv.localhost:9181 Ñ");
}

TEST(Texto, PrimeraLinea) {
  // Cut after trimming: the line keeps its own inner spaces, not the carriage return.
  EXPECT_EQ(primeraLinea("\n  uno dos \r\ntres\n"), "uno dos ");
  EXPECT_EQ(primeraLinea(""), "");
  EXPECT_EQ(primeraLinea(std::string(300, 'x')), std::string(200, 'x'));
}

TEST(Texto, UltimasLineasUnidasConPunto) {
  EXPECT_EQ(ultimasLineas("a\r\nb\nc\nd\ne\n\n", 3), "c · d · e");
  EXPECT_EQ(ultimasLineas("  solo  ", 3), "solo");
  EXPECT_EQ(ultimasLineas("a\n\nb", 6), "a ·  · b");
}

}  // namespace
}  // namespace bv
