// The account request, the address rules and the computer identity against the demo cloud,
// and certificate checking against a local TLS server with a self-signed certificate.
#include "cloud/nube.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "apoyo/nube_demo.h"
#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "base/texto.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// Has the shape huellaDe gives, 64 lower-case hex digits, but is fixed, so the requests don't
// depend on the machine running the tests.
const std::string kEquipo(64, 'a');

std::map<std::string, std::string> entrarDemo(const std::string& clave = "demo1234") {
  return {{"accion", "entrar"},
          {"email", "demo@brevanto.es"},
          {"password", clave},
          {"equipo", kEquipo},
          {"nombre_equipo", "prueba"}};
}

// The cloud wants a package to hand out (else it builds one); these tests never download it.
std::string sinPaquetes(const CarpetaPrivada& c) {
  prueba::escribirArchivo(c / "brevanto-local-linux.zip", "no es un paquete");
  return c.Ruta();
}

// Member order matters: paquetes_ must exist before sinPaquetes writes into it, and bvNube_ needs
// the address of a constructed nube_. Destruction runs in reverse, so the folder outlives the demo
// cloud. GoogleTest builds a new fixture for each test.
class PedirNube : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no request is tried against a
  // cloud that did not start.
  void SetUp() override { ASSERT_TRUE(nube_.Lista()); }
  CarpetaPrivada paquetes_ = prueba::carpetaTemporal();
  prueba::NubeDemo nube_{sinPaquetes(paquetes_)};
  prueba::VariableTemporal bvNube_{"BV_NUBE", nube_.Url() + "//"};
};

TEST_F(PedirNube, SignsInThroughTheOverrideWithTheDefaultHostName) {
  (void)nube_.Rutas();
  auto r = pedirNube(entrarDemo());
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(r->Token.size(), 64u);
  EXPECT_EQ(r->Cuenta.Email, "demo@brevanto.es");
  EXPECT_EQ(r->Cuenta.Tipo, "restaurante");
  EXPECT_EQ(r->Cuenta.Slug, "bar-la-plaza");
  EXPECT_TRUE(r->Cuenta.DatosNube);
  const std::string vistas = nube_.Peticiones();
  EXPECT_EQ(nube_.Rutas(), "/local.php\n");  // the slashes of BV_NUBE are gone
  // The connection goes to the demo's address, yet the header carries the default name because
  // BV_NUBE is not empty.
  EXPECT_NE(vistas.find(R"("host":"nube.brevanto.es")"), std::string::npos) << vistas;
  EXPECT_NE(vistas.find(R"("content_type":"application/x-www-form-urlencoded")"),
            std::string::npos);
}

TEST_F(PedirNube, RepliesDecideByTheirContentNotTheirStatus) {
  struct Caso {
    std::string fallos;
    std::string error;  // empty: success
  };
  // pedirNube looks only at the decoded text: a 500 with an empty "error" succeeds with blank
  // fields, while HTML fails to parse and the status merely appears in the message. For the
  // oversized body, Principio stops the transfer at 65536 bytes; the headers had arrived, so the
  // cut text is still decoded, and fails.
  const Caso casos[] = {
      {R"({"error":"json","codigo":500})", "La nube tiene un problema (fallo simulado)"},
      {R"({"error":"json-vacio","codigo":500})", ""},
      {R"({"error":"html","codigo":502})", "respuesta no válida de nube.brevanto.es (HTTP 502)"},
      // Cut at 64 KiB, the JSON is incomplete.
      {R"({"grande":true})", "respuesta no válida de nube.brevanto.es (HTTP 200)"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.fallos);
    nube_.Fallos(c.fallos);
    auto r = pedirNube(entrarDemo());
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Mensaje();
      EXPECT_EQ(r->Token, "");
      EXPECT_EQ(r->Cuenta.Email, "");
      EXPECT_FALSE(r->Cuenta.DatosNube);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Mensaje(), c.error);
      // Once the headers have arrived, a failure is no longer reported as a missing connection.
      EXPECT_FALSE(es(r.error(), sinConexionNube()));
    }
  }
  // Replaces the last case's fault, so the refusal below is the cloud's own answer to a wrong
  // password.
  nube_.Fallos("{}");
  auto mal = pedirNube(entrarDemo("otra"));
  ASSERT_FALSE(mal);
  EXPECT_EQ(mal.error().Mensaje(), "El correo o la contraseña no son correctos");
}

TEST_F(PedirNube, NoConnectionIsOneSharedErrorWithoutCause) {
  // Nothing listens on a free port, so no headers arrive and pedirNube returns the sentinel. As a
  // local, this override ends before the fixture's bvNube_.
  prueba::VariableTemporal cerrado("BV_NUBE",
                                   "http://127.0.0.1:" + std::to_string(prueba::puertoLibre()));
  auto r = pedirNube(entrarDemo());
  ASSERT_FALSE(r);
  EXPECT_TRUE(es(r.error(), sinConexionNube()));
  EXPECT_EQ(r.error().Mensaje(),
            "no hay conexión con nube.brevanto.es: para registrar este ordenador hace falta "
            "internet (solo la primera vez)");
}

TEST_F(PedirNube, AClientThatGaveUpLeavesNoAccountBehind) {
  // The 1.5 s delay outlasts the client's 300 ms limit, and applies once, so the later sign-in is
  // not slowed.
  nube_.Fallos(R"({"lento":1.5,"veces":1})");
  const auto antes = std::chrono::steady_clock::now();
  auto r = pedirNube({{"accion", "registrar"},
                      {"email", "tarde@ejemplo.es"},
                      {"password", "clave-larga"},
                      {"equipo", kEquipo},
                      {"nombre_equipo", ""},
                      {"nombre", "Tarde"},
                      {"tipo", "comercio"},
                      {"acepto", "1"}},
                     300ms);
  ASSERT_FALSE(r);
  EXPECT_TRUE(es(r.error(), sinConexionNube()));
  // Under the 1.5 s delay, so it was the client's time limit that ended the exchange, not a late
  // reply.
  EXPECT_LT(std::chrono::steady_clock::now() - antes, 1s);
  std::this_thread::sleep_for(2s);  // the cloud has woken up and looked
  auto despues = pedirNube({{"accion", "entrar"},
                            {"email", "tarde@ejemplo.es"},
                            {"password", "clave-larga"},
                            {"equipo", kEquipo},
                            {"nombre_equipo", ""}});
  ASSERT_FALSE(despues);
  // The password is the one sent with the registration, so a sign-in would succeed had the account
  // been created.
  EXPECT_EQ(despues.error().Mensaje(), "El correo o la contraseña no son correctos");
}

TEST(Nube, DefaultAddressWhenTheOverrideIsEmpty) {
  // Unset and set-but-empty must behave alike: no value reaches the slash trimming, and no Host
  // header is added.
  for (std::optional<std::string> v :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    prueba::VariableTemporal bvNube("BV_NUBE", v);
    EXPECT_EQ(nube(), "https://nube.brevanto.es");
    EXPECT_FALSE(cabeceraHostNube().has_value());
  }
  prueba::VariableTemporal otra("BV_NUBE", "http://10.0.0.1:81///");
  EXPECT_EQ(nube(), "http://10.0.0.1:81");
  EXPECT_EQ(cabeceraHostNube().value_or(""), "nube.brevanto.es");
}

TEST(Huella, SixtyFourHexDigitsOfTheTrimmedIdentifier) {
  const std::string h = huellaDe("2f6c5a0e9b7d4c1a8e3f");
  EXPECT_EQ(h.size(), 64u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(huellaDe("  2f6c5a0e9b7d4c1a8e3f\r\n"), h);
  EXPECT_NE(huellaDe("2f6c5a0e9b7d4c1a8e3e"), h);
  // An empty identifier still yields a digest, that of the prefix alone.
  EXPECT_NE(huellaDe(""), h);
  EXPECT_NE(h.find_first_not_of('0'), std::string::npos);
  // This computer's: stable between calls and not the identifier itself.
  ASSERT_FALSE(idMaquina().empty());
  EXPECT_EQ(huellaEquipo(), huellaDe(idMaquina()));
  EXPECT_EQ(huellaEquipo(), huellaEquipo());
  // Relies on the identifier being non-empty, as asserted above: searching for an empty string
  // would return 0, not npos.
  EXPECT_EQ(huellaEquipo().find(std::string(recortarEspacios(idMaquina()))), std::string::npos);
}

}  // namespace
}  // namespace bv
