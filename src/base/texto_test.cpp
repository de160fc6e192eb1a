#include "base/texto.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Texto, RecortarEspaciosUnicode) {
  EXPECT_EQ(recortarEspacios("  \t\r\n BV1:abc \n"), "BV1:abc");
  EXPECT_EQ(recortarEspacios("\xC2\xA0" "a b" "\xE3\x80\x80"), "a b");  // no-break, ideographic
  EXPECT_EQ(recortarEspacios("ñ"), "ñ");
  EXPECT_EQ(recortarEspacios("   "), "");
  EXPECT_EQ(recortarEspacios("x\xC3"), "x\xC3");  // a cut sequence is not space
  EXPECT_EQ(minusculas("TPV.LocalHost:9181 Ñ"), "tpv.localhost:9181 Ñ");
}

}  // namespace
}  // namespace bv
