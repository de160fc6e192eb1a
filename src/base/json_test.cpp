/*
 * Checks key matching, type and range refusals, and the exact error texts, always from parsed text
 * so that the parser's own number types are exercised.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Json, CamposSinMayusculasElUltimoGana) {
  const auto j = analizarJson(R"({"URL":"a","Token":"t","url":"b","otra":1,"nulo":null})");
  ASSERT_TRUE(j);
  const CamposJson c(*j);
  std::string url, token, nulo = "antes";
  ASSERT_TRUE(c.Texto("url", url));
  ASSERT_TRUE(c.Texto("token", token));
  ASSERT_TRUE(c.Texto("nulo", nulo));
  EXPECT_EQ(url, "b");
  EXPECT_EQ(token, "t");
  EXPECT_EQ(nulo, "antes");
}

TEST(Json, TipoEquivocadoEsErrorYNoToca) {
  // Only "m" fits its reader: "g" is 2^64-1, beyond the signed range, and 1 is not accepted as a
  // boolean.
  const auto j = analizarJson(R"({"id":"7","n":1.5,"g":18446744073709551615,"m":-3,"t":5,"b":1})");
  ASSERT_TRUE(j);
  const CamposJson c(*j);
  std::int64_t id = 9, n = 9, g = 9, m = 0;
  std::string t = "x";
  bool b = false;
  EXPECT_FALSE(c.Entero("id", id));
  EXPECT_FALSE(c.Entero("n", n));
  EXPECT_FALSE(c.Entero("g", g));
  EXPECT_FALSE(c.Texto("t", t));
  EXPECT_FALSE(c.Logico("b", b));
  EXPECT_EQ(id, 9);
  EXPECT_EQ(t, "x");
  ASSERT_TRUE(c.Entero("m", m));
  EXPECT_EQ(m, -3);
  int pequeno = 0;
  // 2^32 fits 64 bits but not int. The temporary tree lives until the full expression ends, so the
  // reader's reference holds.
  EXPECT_FALSE(CamposJson(*analizarJson(R"({"x":4294967296})")).Entero("x", pequeno));
}

TEST(Json, ErroresDelAnalisis) {
  EXPECT_EQ(analizarJson("").error().Mensaje(), "fin inesperado de los datos");
  EXPECT_EQ(analizarJson("{\"a\":").error().Mensaje(), "fin inesperado de los datos");
  // Bytes count from 1: the unexpected 1 is the sixth.
  EXPECT_EQ(analizarJson("{\"a\" 1}").error().Mensaje(), "JSON no válido en el byte 6");
  EXPECT_FALSE(analizarJson("{} x"));
  // Deep nesting must not exhaust the stack.
  EXPECT_TRUE(analizarJson(std::string(100000, '[') + std::string(100000, ']')));
}

}  // namespace
}  // namespace bv
