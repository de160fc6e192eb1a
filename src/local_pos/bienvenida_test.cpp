// The first-run page without a cloud or a database: who counts as this computer, what the
// page shows to each, the form token, and how the installation script's output is read.
#include "local_pos/bienvenida.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "apoyo/temporal.h"
#include "http/apoyo_intercambio.h"
#include "http/formulario.h"
#include "local_pos/apoyo_local.h"
#include "local_pos/instalacion.h"
#include "local_pos/local.h"
#include "local_pos/php.h"

namespace bv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using prueba::IntercambioFalso;

// Only the text of the address decides: a host name such as localhost:80 is not looked up, so it
// counts as another computer.
TEST(EsEsteOrdenador, OnlyLoopbackAddresses) {
  struct Caso {
    const char* cliente;
    bool local;
  };
  const Caso casos[] = {
      {"127.0.0.1:51000", true},
      {"127.8.9.10:1", true},
      {"::1:51000", true},
      {"[::1]:51000", true},
      {"::ffff:127.0.0.1:80", true},
      {"[::ffff:127.0.0.2]:80", true},
      {"192.168.1.20:51000", false},
      {"10.0.0.1:80", false},
      {"::ffff:192.168.1.2:80", false},
      {"fd00::2:80", false},
      {"", false},
      {"localhost:80", false},
      {"127.0.0.1", false},  // no port: not an address the server writes
  };
  for (const auto& c : casos) EXPECT_EQ(esEsteOrdenador(c.cliente), c.local) << c.cliente;
}

// Sends requests straight to bienvenida() with no server in between. A test changes nombreRed_,
// puertoEstado_ or the lock and then calls pedir(), which builds a new Vinculo from them for each
// request.
class PaginaBienvenida : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so pedir() can dereference local_
  // without a check.
  void SetUp() override {
    auto l = NuevoLocal(dir_ / "local", mudo_.bucle);
    ASSERT_TRUE(l);
    local_ = std::move(*l);
  }
  std::string formulario(Formulario campos) { return codificarFormulario(campos); }
  RespuestaSaliente pedir(IntercambioFalso& x) {
    const Php sinPaquete(dir_ / "sin-paquete", local_->aplicacion());
    // The Vinculo holds a reference to sinPaquete, which ends with this call, so it must not be
    // kept beyond it. The lambda reads nombreRed_ when it is called and thus sees a name set
    // between two requests.
    bienvenida(Vinculo{local_->ajustes(), local_->aplicacion(), sinPaquete, nullptr,
                       [this] { return nombreRed_; }, puertoEstado_},
               x, cerrojo_);
    return x.Respuesta();
  }
  std::string nombreRed_;
  int puertoEstado_ = 9181;
  // The loop and the folder are declared before local_, which is built on both, so that they are
  // destroyed after it.
  prueba::BucleMudo mudo_;
  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  std::unique_ptr<Local> local_;
  Cerrojo cerrojo_;
  // Nothing may reach a cloud: a post that got that far would fail on this closed port.
  prueba::VariableTemporal nube_{"BV_NUBE", "http://127.0.0.1:1"};
};

TEST_F(PaginaBienvenida, ThisComputerGetsTheFormsInSignInMode) {
  for (const char* objetivo : {"/", "/Tpv", "/?modo=registrar"}) {
    IntercambioFalso x("127.0.0.1:40000", http::verb::get, objetivo);
    const auto r = pedir(x);
    EXPECT_EQ(r.result(), http::status::ok) << objetivo;
    EXPECT_EQ(r[http::field::content_type], "text/html; charset=utf-8");
    // A reference into r, the copy that pedir() returned, so it still shows the first page after
    // the second request below.
    const std::string& b = r.body();
    EXPECT_THAT(b, HasSubstr("<title>Bienvenida · Brevanto TPV</title>"));
    EXPECT_THAT(b, HasSubstr(R"(<html lang="es">)"));
    EXPECT_THAT(b, HasSubstr("Tu TPV en este ordenador"));
    // The query never picks the mode: the sign-in tab is current, the sign-up form hidden.
    EXPECT_THAT(b, HasSubstr(R"(data-modo="entrar" aria-current="page">Ya tengo cuenta)"));
    EXPECT_THAT(b, HasSubstr(R"(<a href="?modo=registrar" data-modo="registrar">Crear cuenta)"));
    EXPECT_THAT(b, HasSubstr(R"(id="entrar">)"));
    EXPECT_THAT(b, HasSubstr(R"(id="registrar" hidden>)"));
    // The closing quote is part of the match: the field must hold the token of this run and
    // nothing more.
    EXPECT_THAT(b, HasSubstr(R"(name="csrf" value=")" + fichaBienvenida() + "\""));
    EXPECT_THAT(b, HasSubstr("Es la misma cuenta de nube.brevanto.es."));
    // The cloud's pages are the configured cloud's, not the built-in address's.
    EXPECT_THAT(b, HasSubstr(R"(href="http://127.0.0.1:1/acceso.php" target="_blank")"));
    EXPECT_THAT(b, HasSubstr(R"(href="http://127.0.0.1:1/legal.php#privacidad")"));
    // The scheme and the final slash matter here: the page's text does mention the bare host name,
    // as checked above, and only links to it are ruled out.
    EXPECT_THAT(b, Not(HasSubstr("https://nube.brevanto.es/")));
    // The status page opened from here stays put instead of moving back to this page.
    EXPECT_THAT(b, HasSubstr(R"(<a href="http://localhost:9181/?quedarse=1">localhost:9181</a>)"));
    // Another status port (BV_PUERTO): the link follows it.
    puertoEstado_ = 9500;
    IntercambioFalso otra("127.0.0.1:40000", http::verb::get, objetivo);
    EXPECT_THAT(pedir(otra).body(),
                HasSubstr(R"(<a href="http://localhost:9500/?quedarse=1">localhost:9500</a>)"));
    // Put back for the next target, whose first request expects the 9181 link again.
    puertoEstado_ = 9181;
    EXPECT_THAT(b, Not(HasSubstr("role=\"alert\"")));
    EXPECT_THAT(b, Not(HasSubstr("Termina la bienvenida")));
  }
}

TEST_F(PaginaBienvenida, TabletsGetTheNoticeAndTheirPostsReachNoCloud) {
  IntercambioFalso visita("192.168.1.20:50000", http::verb::get, "/");
  auto r = pedir(visita);
  EXPECT_EQ(r.result(), http::status::ok);
  EXPECT_THAT(r.body(),
              HasSubstr("El TPV todavía no está preparado. Termina la bienvenida en el ordenador "
                        "donde está instalado."));
  EXPECT_THAT(r.body(), Not(HasSubstr("<form")));
  // A post needs this token to be accepted, so a tablet's page must not reveal it.
  EXPECT_THAT(r.body(), Not(HasSubstr(fichaBienvenida())));
  EXPECT_THAT(r.body(), Not(HasSubstr(".local")));
  // Once the POS holds its name, the notice gives it for later; this computer is not told.
  nombreRed_ = "http://tpv.local:8080";
  IntercambioFalso conNombre("[::ffff:192.168.1.20]:50000", http::verb::get, "/");
  EXPECT_THAT(pedir(conNombre).body(), HasSubstr("abre <strong>http://tpv.local:8080</strong>"));
  IntercambioFalso aqui("[::1]:50000", http::verb::get, "/");
  EXPECT_THAT(pedir(aqui).body(), Not(HasSubstr("tpv.local")));

  // The mode, the fields and the token are all valid, so the client's address is the only thing
  // left that can stop this post.
  IntercambioFalso post("192.168.1.20:50000", http::verb::post, "/bienvenida",
                        formulario({{"modo", "entrar"},
                                    {"email", "a@b.es"},
                                    {"password", "x"},
                                    {"csrf", fichaBienvenida()}}));
  r = pedir(post);
  EXPECT_EQ(r.result(), http::status::ok);
  EXPECT_THAT(r.body(), HasSubstr("Termina la bienvenida"));
  // This is the text a post gets when it tries the closed port, so its absence shows that the
  // cloud was not even tried.
  EXPECT_THAT(r.body(), Not(HasSubstr("no hay conexión")));
  EXPECT_EQ(local_->ajustes().Cfg().Token, "");
}

TEST_F(PaginaBienvenida, PostsWithoutTheFormTokenOrFromAnotherSiteLinkNothing) {
  // The name carries a tag and double quotes, and the e-mail has spaces around it, to show below
  // that values come back escaped and untrimmed.
  const Formulario base{{"modo", "registrar"},          {"nombre", "Bar <b>\"Pepe\"</b>"},
                        {"email", " pepe@ejemplo.es "}, {"password", "secreta-123"},
                        {"tipo", "peluqueria"},         {"acepto", "1"}};
  struct Caso {
    std::string ficha;
    std::string origen;  // empty: none sent
  };
  // The first two rows fail on the token alone, missing and then wrong, with no Origin sent. The
  // other three carry the right token and fail on the Origin: another host, this host with another
  // port, and the literal text "null", which browsers send for a page without an origin of its
  // own.
  const Caso casos[] = {
      {"", ""},
      {"0123456789abcdef0123456789abcdef", ""},
      {fichaBienvenida(), "http://tienda-falsa.example"},
      {fichaBienvenida(), "http://localhost:9999"},
      {fichaBienvenida(), "null"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ficha + " " + c.origen);
    Formulario campos = base;
    // An empty ficha leaves the field out of the form altogether instead of sending it empty.
    if (!c.ficha.empty()) campos["csrf"] = c.ficha;
    IntercambioFalso x("127.0.0.1:40000", http::verb::post, "/bienvenida", formulario(campos));
    if (!c.origen.empty()) x.Cabeceras().set(http::field::origin, c.origen);
    const auto r = pedir(x);
    // A refused post is answered with the page itself, not with the 303 of a completed link.
    EXPECT_EQ(r.result(), http::status::ok);
    const std::string& b = r.body();
    EXPECT_THAT(
        b,
        HasSubstr(R"(<p class="marco error" role="alert">La página ha caducado: recárgala</p>)"));
    // Shown again as typed, escaped, in the same mode; the password never comes back.
    EXPECT_THAT(b, HasSubstr(R"(value="Bar &lt;b&gt;&quot;Pepe&quot;&lt;/b&gt;")"));
    EXPECT_THAT(b, HasSubstr(R"(value=" pepe@ejemplo.es ")"));
    EXPECT_THAT(b, HasSubstr(R"(<option value="peluqueria" selected>Peluquería</option>)"));
    // The sign-in form is the hidden one because the mode comes from the posted field, unlike the
    // query of a GET, which is ignored.
    EXPECT_THAT(b, HasSubstr(R"(id="entrar" hidden>)"));
    EXPECT_THAT(b, Not(HasSubstr("secreta-123")));
    EXPECT_THAT(b, Not(HasSubstr("<b>")));
  }
  EXPECT_EQ(local_->ajustes().Cfg().Token, "");
}

TEST_F(PaginaBienvenida, AValidPostGoesToTheCloudUnlessASetupIsRunning) {
  const Formulario campos{
      {"modo", "entrar"}, {"email", "a@b.es"}, {"password", "x"}, {"csrf", fichaBienvenida()}};
  {
    // This post has to come before the lock is taken below. Its error is the proof that it passed
    // the address, token and Origin checks: it got as far as the connection to the closed port.
    IntercambioFalso x("127.0.0.1:40000", http::verb::post, "/bienvenida", formulario(campos));
    x.Cabeceras().set(http::field::origin,
                      "http://localhost:" + std::to_string(local_->PuertoWeb()));
    EXPECT_THAT(pedir(x).body(), HasSubstr("no hay conexión con nube.brevanto.es: para registrar"));
  }
  // Held until the end of the test. The request runs on this same thread, so a handler that waited
  // for the lock instead of trying it would not get its answer out.
  Llave ocupado(cerrojo_);
  // No Origin is set this time, and the post still gets past that check to the lock: the header is
  // compared only when it is present.
  IntercambioFalso x("127.0.0.1:40000", http::verb::post, "/bienvenida", formulario(campos));
  EXPECT_THAT(pedir(x).body(), HasSubstr("Ya se está preparando el TPV: espera un momento"));
  // Any other path only shows the page.
  IntercambioFalso otra("127.0.0.1:40000", http::verb::post, "/otra", formulario(campos));
  EXPECT_THAT(pedir(otra).body(), Not(HasSubstr("role=\"alert\"")));
}

// The initializer gives name, e-mail, password and type, while the text has its keys in
// alphabetical order. The quote is escaped and the Ñ stays as it is.
TEST(JsonInstalacion, MembersInKeyOrder) {
  EXPECT_EQ(jsonInstalacion({"Bar \"Ñ\"", "a@b.es", "pw", "comercio"}),
            R"({"email":"a@b.es","nombre":"Bar \"Ñ\"","password":"pw","tipo":"comercio"})");
}

// Each case starts from an installed application, with config.php in place, and checks whether
// resultadoInstalar() keeps the file or undoes the installation.
class ResultadoInstalar : public testing::Test {
 protected:
  void SetUp() override {
    auto l = NuevoLocal(dir_ / "local", mudo_.bucle);
    ASSERT_TRUE(l);
    local_ = std::move(*l);
    std::filesystem::create_directories(local_->aplicacion().app());
  }
  std::string config() const { return local_->aplicacion().app() + "/config.php"; }
  prueba::BucleMudo mudo_;
  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  std::unique_ptr<Local> local_;
};

TEST_F(ResultadoInstalar, LinesMergeFieldByField) {
  struct Caso {
    std::string salida;
    bool fallo;             // the script's own failure (exit status)
    std::string resultado;  // "=CODE" for success, else the error's text
  };
  // Success needs both a clean exit and an "ok" of true; the code may come from another line, as
  // in the second row, where "primero" and the ok are merged. Lines that are not valid JSON are
  // skipped. On failure the text is the "error" field if there was one, else the first line of the
  // output: "Fatal error: algo\nmás" gives "Fatal error: algo".
  const Caso casos[] = {
      {"Creando tablas...\nAviso: algo\n{\"ok\":true,\"entrar\":\"c0d1g0\"}\n", false, "=c0d1g0"},
      {"{\"entrar\":\"primero\"}\n{\"ok\":true}\n", false, "=primero"},
      {"   {\"ok\":true,\"entrar\":\"sangrado\"}  \r\n", false, "=sangrado"},
      {"{no es json\n{\"ok\":true,\"entrar\":\"x\"}\n{\"ok\": fals", false, "=x"},
      {"{\"ok\":true}\n", false, "="},
      // A field of the wrong type spoils its whole line.
      {"{\"ok\":\"sí\",\"entrar\":\"x\"}\n", false, "{\"ok\":\"sí\",\"entrar\":\"x\"}"},
      {"{\"ok\":true,\"entrar\":\"x\"}\n", true, "{\"ok\":true,\"entrar\":\"x\"}"},
      {"Fatal error: algo\n{\"ok\":false,\"error\":\"Ya instalado\"}\n", true, "Ya instalado"},
      {"Fatal error: algo\nmás\n", true, "Fatal error: algo"},
      {"", true, ""},
      {"todo bien\n", false, "todo bien"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.salida);
    // Written again for each case, since a failed one before it has removed the file.
    prueba::escribirArchivo(config(), "<?php\n");
    ASSERT_TRUE(local_->aplicacion().Instalado());
    auto r = resultadoInstalar(local_->aplicacion(), nullptr, c.salida,
                               c.fallo ? Hecho(Error("estado de salida 1")) : Hecho());
    // The mark tells two empty results apart: "=" is a success without a code, "" a failure
    // without a text.
    if (c.resultado.starts_with('=')) {
      ASSERT_TRUE(r) << r.error().Mensaje();
      EXPECT_EQ(*r, c.resultado.substr(1));
      EXPECT_TRUE(std::filesystem::exists(config()));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Mensaje(), c.resultado);
      EXPECT_FALSE(std::filesystem::exists(config())) << "the undo removes config.php";
      EXPECT_FALSE(local_->aplicacion().Instalado())
          << "and the front door shows the first-run page again";
    }
  }
}

}  // namespace
}  // namespace bv
