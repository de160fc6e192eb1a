/*
 * Checks the start-up decisions with plain values, so no test has to touch the real environment or
 * command line.
 */
#include "shell/modo.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Modo, Local) {
  EXPECT_TRUE(esLocal("local", ""));
  EXPECT_TRUE(esLocal("local", "impresion"));
  EXPECT_TRUE(esLocal("impresion", "local"));
  // Near misses in case or spacing, and the empty text, must all leave the compiled mode in force.
  for (const char* otro : {"Local", "LOCAL", " local", "local ", ""}) {
    EXPECT_FALSE(esLocal("impresion", otro)) << "\"" << otro << "\"";
  }
}

// Position and spelling both count: the flag is ignored in second place, while extra arguments
// after it do no harm.
TEST(Modo, SegundoPlanoSoloComoPrimerArgumentoExacto) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(esSegundoPlano(V{"--segundo-plano"}));
  EXPECT_TRUE(esSegundoPlano(V{"--segundo-plano", "x"}));
  EXPECT_FALSE(esSegundoPlano(V{}));
  EXPECT_FALSE(esSegundoPlano(V{"x", "--segundo-plano"}));
  EXPECT_FALSE(esSegundoPlano(V{"--Segundo-plano"}));
  EXPECT_FALSE(esSegundoPlano(V{"--segundo-plano "}));
}

TEST(Modo, PuertoDireccionYConfig) {
  EXPECT_EQ(puertoDeEstado(true, ""), "9181");
  EXPECT_EQ(puertoDeEstado(false, ""), "9180");
  // Text that is no port number still comes back unchanged.
  EXPECT_EQ(puertoDeEstado(false, "abc"), "abc");
  EXPECT_EQ(direccionDeEstado("9180"), "http://127.0.0.1:9180/");
  EXPECT_EQ(rutaConfig("", "/datos/Brevanto"), "/datos/Brevanto/config.json");
  EXPECT_EQ(rutaConfig("/otra/c.json", "/datos/Brevanto"), "/otra/c.json");
  EXPECT_EQ(nombreDelModo(true), "Brevanto Local");
  EXPECT_EQ(nombreDelModo(false), "impresión");
}

}  // namespace
}  // namespace bv
