/*
 * Checks the print-queue client from both ends against a demo queue that the fixture starts afresh
 * for each test. A test queues a job or has responder install a fixed answer, calls the client,
 * and compares what came back, or the request the queue recorded, read through ultima(). Steps
 * that want the queue's own behaviour come before the first responder call in their test.
 */
#include "print_agent/cliente.h"

#include <gtest/gtest.h>

#include "apoyo/temporal.h"
#include "base/escucha.h"
#include "cola_demo.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

class ClienteCola : public testing::Test {
 protected:
  void SetUp() override {
    auto c = ColaDemo::Nueva("0123456789abcdef0123456789abcdef");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null cola_.
    ASSERT_TRUE(c);
    cola_ = std::move(*c);
    cliente_ = std::make_unique<Cliente>(Config{cola_->Url(), cola_->Token()}, "2026.09.29");
  }
  void responder(int estado, std::string cuerpo = "") {
    // Captured by copy because the queue runs this after responder has returned, when its
    // parameters are gone.
    cola_->Intervenir([=](const PeticionVista&) { return RespuestaDemo{estado, cuerpo, {}, {}}; });
  }
  PeticionVista ultima() const { return cola_->Peticiones().back(); }

  // Declared first so that it is in force before SetUp and is undone last, after the client and
  // the queue are destroyed.
  prueba::VariableTemporal sinProxy_{"HTTP_PROXY", std::nullopt};
  std::unique_ptr<ColaDemo> cola_;
  std::unique_ptr<Cliente> cliente_;
};

TEST_F(ClienteCola, SiguienteSegunLaRespuesta) {
  // An empty queue is a success holding an empty optional, not an error.
  auto r = cliente_->Siguiente();
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(ultima().metodo, "GET");
  EXPECT_EQ(ultima().objetivo,
            "/Tpv?action=print-next&token=0123456789abcdef0123456789abcdef&v=2026.09.29");

  // The explicit length keeps the final NUL, which a plain literal would lose; the seven bytes
  // become the twelve base64 characters expected below.
  const auto id = cola_->Encolar("Cocina", "Barra 80", std::string("\x1b@hola\0", 7));
  r = cliente_->Siguiente();
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(**r, (Trabajo{id, "Cocina", "Barra 80", 80, "G0Bob2xhAA=="}));

  // Keys match despite their capitals, the unknown one is ignored, and absent ones leave empty
  // text or 0.
  responder(200, R"({"ID":5,"Destino":"Mesa 3","sobra":[1,2]})");
  r = cliente_->Siguiente();
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(**r, (Trabajo{5, "Mesa 3", "", 0, ""}));

  struct Invalida {
    std::string cuerpo;
    std::string mensaje;
  };
  // These bodies arrive with status 200, so the error comes from the body alone; an empty one is
  // an error too, not an empty queue.
  for (const auto& c :
       {Invalida{"", "respuesta del TPV no válida: fin inesperado de los datos"},
        Invalida{R"({"id":"5"})",
                 "respuesta del TPV no válida: el valor de \"id\" no es un número entero"},
        Invalida{R"({"id":1,"escpos":7})",
                 "respuesta del TPV no válida: el valor de \"escpos\" no es un texto"},
        Invalida{"[1]", "respuesta del TPV no válida: se esperaba un objeto JSON"},
        Invalida{"<html>", "respuesta del TPV no válida: JSON no válido en el byte 1"}}) {
    responder(200, c.cuerpo);
    r = cliente_->Siguiente();
    ASSERT_FALSE(r) << c.cuerpo;
    EXPECT_EQ(r.error().Mensaje(), c.mensaje);
  }
}

TEST_F(ClienteCola, EstadosDeError) {
  // Siguiente returns a different type, so its wrapper drops the value and passes on just the
  // error.
  const std::vector<std::function<Hecho()>> operaciones{
      [&]() -> Hecho {
        auto r = cliente_->Siguiente();
        if (!r) return r.error();
        return {};
      },
      [&] { return cliente_->Hecho(1); },
      [&] { return cliente_->Error(1, "x"); },
      [&] { return cliente_->Informar({}, ""); },
  };
  for (size_t i = 0; i < operaciones.size(); ++i) {
    responder(401);
    auto r = operaciones[i]();
    ASSERT_FALSE(r) << i;
    EXPECT_TRUE(es(r.error(), CodigoRechazado())) << i;
    EXPECT_EQ(
        r.error().Mensaje(),
        "el código de conexión ya no vale: pega el código nuevo de Configuración → Impresión");
    responder(500);
    r = operaciones[i]();
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error().Mensaje(), "el TPV respondió 500");
    // Callers can tell a rejected token from other failures by this code, so a 500 must not match
    // it.
    EXPECT_FALSE(es(r.error(), CodigoRechazado()));
    responder(404, "no");
    EXPECT_EQ(operaciones[i]().error().Mensaje(), "el TPV respondió 404");
  }
}

TEST_F(ClienteCola, InformesComoFormulario) {
  ASSERT_TRUE(cliente_->Hecho(7));
  auto p = ultima();
  EXPECT_EQ(p.metodo, "POST");
  EXPECT_EQ(p.objetivo,
            "/Tpv?action=print-done&id=7&token=0123456789abcdef0123456789abcdef&v=2026.09.29");
  EXPECT_EQ(p.cuerpo, "");
  EXPECT_EQ(p.Cabecera("Content-Type"), "application/x-www-form-urlencoded");

  ASSERT_TRUE(cliente_->Error(-3, "Sin papel & tapa abierta: ñ 100%"));
  p = ultima();
  EXPECT_EQ(p.objetivo.substr(0, 32), "/Tpv?action=print-error&id=-3&to");
  // An unescaped & would cut the field short; ñ is sent as its two UTF-8 bytes, C3 B1.
  EXPECT_EQ(p.cuerpo, "error=Sin+papel+%26+tapa+abierta%3A+%C3%B1+100%25");
  EXPECT_EQ(p.Campo("error"), "Sin papel & tapa abierta: ñ 100%");
  EXPECT_EQ(p.Cabecera("Content-Type"), "application/x-www-form-urlencoded");

  ASSERT_TRUE(cliente_->Informar({}, ""));
  // An empty list goes out as null, not [].
  EXPECT_EQ(ultima().cuerpo, "impresoras=null&predeterminada=");
  ASSERT_TRUE(cliente_->Informar({{"Archivo", 0}, {"TM-T20 \"80\"", 80}}, "Archivo"));
  p = ultima();
  EXPECT_EQ(p.objetivo,
            "/Tpv?action=print-impresoras&token=0123456789abcdef0123456789abcdef&v=2026.09.29");
  EXPECT_EQ(p.Campo("impresoras"),
            R"([{"nombre":"Archivo"},{"nombre":"TM-T20 \"80\"","ancho":80}])");
  EXPECT_EQ(p.Campo("predeterminada"), "Archivo");
}

TEST_F(ClienteCola, RedireccionADireccionNueva) {
  auto otra = ColaDemo::Nueva(cola_->Token());
  ASSERT_TRUE(otra);
  (*otra)->Encolar("Barra", "", "x");
  // The job exists only in the second queue, so receiving it proves the redirect was followed.
  const std::string destino = (*otra)->Url();
  cola_->Intervenir([&](const PeticionVista& v) {
    return RespuestaDemo{302, "", {{"Location", destino + v.objetivo}}, {}};
  });
  auto r = cliente_->Siguiente();
  ASSERT_TRUE(r && r->has_value()) << (r ? "" : r.error().Mensaje());
  EXPECT_EQ((*r)->Destino, "Barra");
}

TEST_F(ClienteCola, SinConexion) {
  auto mudo = Escucha::Reclamar("0");
  const std::string url = "http://127.0.0.1:" + std::to_string((*mudo)->Puerto());
  Cliente impaciente(Config{url, "SECRETO"}, "v", ClienteHttp::Opciones{200ms, 200ms, 10, 1 << 20});
  auto r = impaciente.Siguiente();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje().rfind("sin conexión con el TPV: ", 0), 0u) << r.error().Mensaje();
  // The token travels in the URL, so an error that quoted the URL would expose it.
  EXPECT_EQ(r.error().Mensaje().find("SECRETO"), std::string::npos);

  Cliente malaUrl(Config{"no es una url", "t"}, "v");
  auto m = malaUrl.Hecho(1);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Mensaje().rfind("sin conexión con el TPV: ", 0), 0u);
}

}  // namespace
}  // namespace bv
