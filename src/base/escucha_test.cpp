#include "base/escucha.h"

#include <gtest/gtest.h>

#include "apoyo/proceso.h"

namespace bv {
namespace {

TEST(Escucha, ElPuertoEsDeUnoSolo) {
  auto primera = Escucha::Reclamar("0");
  ASSERT_TRUE(primera) << primera.error().Mensaje();
  const std::string puerto = std::to_string((*primera)->Puerto());
  EXPECT_TRUE(prueba::puertoOcupado((*primera)->Puerto()));

  auto segunda = Escucha::Reclamar(puerto);
  ASSERT_FALSE(segunda);
  EXPECT_NE(segunda.error().Mensaje().find("127.0.0.1:" + puerto), std::string::npos);

  (*primera)->Cerrar();
  EXPECT_TRUE(Escucha::Reclamar(puerto));
}

TEST(Escucha, PuertosQueNoSonPuertos) {
  for (const char* p : {"abc", "70000", "0000070000", "-1", "80 ", "12a"}) {
    EXPECT_FALSE(Escucha::Reclamar(p)) << "\"" << p << "\"";
  }
}

}  // namespace
}  // namespace bv
