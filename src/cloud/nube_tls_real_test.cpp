// Certificate checking for real: a local HTTPS server whose certificate is its own CA is
// refused as no connection, and accepted once that CA is given through SSL_CERT_FILE.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "cloud/nube.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

TEST(NubeTls, SelfSignedRefusedUntilItsCaIsTrusted) {
  CarpetaPrivada tmp = prueba::carpetaTemporal();
  const std::string orden =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      (tmp / "clave.pem") + "' -out '" + (tmp / "ca.pem") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(orden.c_str()), 0) << "openssl no genera el certificado";
  const int puerto = prueba::puertoLibre();
  prueba::Proceso servidor(
      "/usr/bin/python3",
      {BV_SERVIDOR_TLS, std::to_string(puerto), tmp / "ca.pem", tmp / "clave.pem"}, {});
  ASSERT_TRUE(prueba::esperarA([&] { return prueba::puertoOcupado(puerto); }, 10s));
  prueba::VariableTemporal bvNube("BV_NUBE", "https://127.0.0.1:" + std::to_string(puerto));
  const std::map<std::string, std::string> campos{{"accion", "entrar"}, {"email", "a@b.es"}};
  {
    prueba::VariableTemporal sinCa("SSL_CERT_FILE", std::nullopt);
    auto r = pedirNube(campos, 10s);
    ASSERT_FALSE(r);
    EXPECT_TRUE(es(r.error(), sinConexionNube())) << r.error().Mensaje();
  }
  prueba::VariableTemporal conCa("SSL_CERT_FILE", tmp / "ca.pem");
  auto r = pedirNube(campos, 10s);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(r->Token, "tls");
  EXPECT_EQ(r->Cuenta.Nombre, "Bar TLS");
}

}  // namespace
}  // namespace bv
