// HTTPS through Schannel under Wine, against TLS servers that https_wine.py starts on
// loopback: a certificate of our test authority is accepted with that authority's file, and
// refused when it names another host or when another authority signed it. Wine's Schannel
// checks nothing without a CA file, and its name check knows DNS names only, hence
// "localhost" (on Windows itself the system store verifies).
#include <gtest/gtest.h>

#include "base/entorno.h"
#include "http/cliente.h"

namespace bv {
namespace {

TEST(HttpsConCa, VerificaAutoridadYNombre) {
  const std::string ca = variable("BV_PRUEBA_CA");
  if (ca.empty()) GTEST_SKIP() << "solo con los servidores TLS de https_wine.py";
  ClienteHttp::Opciones o;
  o.archivoCa = ca;
  ClienteHttp http(o);

  const auto bueno =
      http.Hacer({"GET", variable("BV_PRUEBA_HTTPS_BUENO") + "/Tpv?action=hola", {}, ""});
  ASSERT_TRUE(bueno) << bueno.error().Mensaje();
  EXPECT_EQ(bueno->estado, 200);
  EXPECT_EQ(bueno->cuerpo, "hola por TLS");

  // The same server reached by a name its certificate does not carry.
  const auto otroNombre =
      http.Hacer({"GET", variable("BV_PRUEBA_HTTPS_OTRO_NOMBRE") + "/", {}, ""});
  EXPECT_FALSE(otroNombre) << "aceptado un certificado de otro nombre";

  const auto ajeno = http.Hacer({"GET", variable("BV_PRUEBA_HTTPS_AJENO") + "/", {}, ""});
  EXPECT_FALSE(ajeno) << "aceptado un certificado de otra autoridad";
}

}  // namespace
}  // namespace bv
