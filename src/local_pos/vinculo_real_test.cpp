// The account link of a real local POS: the demo package's MariaDB server and PHP with the
// demo application, against the demo cloud. Sign-up installs a fresh application, sign-in
// with "traer" brings the sample bar over, and every failure leaves the first-run page.
// Throughout, a watcher reads every /proc/*/cmdline: no password typed into the page, no
// database password, key or account token may show there, nor in agente.log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "apoyo/nube_demo.h"
#include "apoyo/temporal.h"
#include "apoyo/vigilante.h"
#include "base/diario.h"
#include "base/fichero.h"
#include "base/json.h"
#include "http/apoyo_intercambio.h"
#include "http/formulario.h"
#include "local_pos/ajustes.h"
#include "local_pos/apoyo_local.h"
#include "local_pos/bienvenida.h"
#include "local_pos/instalacion.h"
#include "local_pos/local.h"
#include "local_pos/mariadb.h"
#include "local_pos/php.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The package is plain text, enough to give the demo cloud a folder holding a file of that name.
std::string paqueteFalso(const CarpetaPrivada& c) {
  prueba::escribirArchivo(c / "brevanto-local-linux.zip", "no es un paquete");
  return c.Ruta();
}

// Gives each test a folder, database server, PHP and demo cloud of its own. The tests call
// vincular or bienvenida with vinculo() and then judge the outcome from outside: the settings
// file, the database, the application's folder and the cloud's record of requests.
class VinculoReal : public testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp here, but TearDown still runs, with local_ and maria_ null.
    if (prueba::paqueteDemo().empty()) GTEST_SKIP() << "sin BV_PAQUETE_DEMO";
    ASSERT_TRUE(nube_.Lista());
    auto anexo = Fichero::Anexar(dir_ / "agente.log", 0600);
    ASSERT_TRUE(anexo);
    // The log goes to the file before the local POS is made, so what its creation writes is
    // searched for secrets too.
    DiarioGlobal().Dirigir(std::move(*anexo));
    auto l = NuevoLocal(dir_ / "local", mudo_.bucle);
    ASSERT_TRUE(l) << l.error().Mensaje();
    local_ = std::move(*l);
    php_ = std::make_unique<Php>(prueba::paqueteDemo(), local_->aplicacion());
    auto m = prueba::mariaDeDemo(*local_);
    ASSERT_TRUE(m) << m.error().Mensaje();
    maria_ = std::move(*m);
    // The application as the start sequence copies it.
    fs::copy(prueba::paqueteDemo() + "/app", local_->aplicacion().app(),
             fs::copy_options::recursive);
  }
  void TearDown() override {
    if (local_ && maria_) maria_->Parar();
    // The global log outlives this fixture and its folder, so it is pointed away from the file
    // before that is read and removed.
    DiarioGlobal().Dirigir(Fichero::ErrorEstandar());
    vigilante_.Parar();
    if (!local_) return;
    // Read at the end of the test, so that the token searched for is the one the last link stored.
    const LocalCfg cfg = local_->ajustes().Cfg();
    const std::vector<std::string> secretos = {
        cfg.ClaveRoot, cfg.ClaveBD, cfg.ClaveVF, cfg.Token, tokenGuardado(),
        // What the tests type as the account's password.
        "demo1234", "tijeras-2026", "clave-de-prueba", "larga-clave"};
    // Finding no secret proves something only if the watcher really looked, hence a minimum number
    // of passes.
    EXPECT_GT(vigilante_.Pasadas(), 10);
    EXPECT_THAT(vigilante_.Con(secretos), ::testing::IsEmpty());
    const std::string log = prueba::leerArchivo(dir_ / "agente.log");
    for (const auto& s : secretos) {
      // An empty text is found in any log, and the token is still empty when a test links nothing.
      if (!s.empty()) {
        EXPECT_EQ(log.find(s), std::string::npos) << "agente.log:\n" << log;
      }
    }
  }

  // The email has spaces around it, so these sign-ins also depend on its being trimmed. An empty
  // traer stands for the box left unticked.
  CamposBienvenida entrarDemo(const std::string& traer = "1") {
    return {{"email", " demo@brevanto.es "}, {"password", "demo1234"}, {"traer", traer}};
  }
  bool instalado() const { return local_->aplicacion().Instalado(); }
  // Whether the database holds the application's products table. Through Importar, which
  // tries once (SQL would retry a missing table for ten seconds).
  bool hayTablas() {
    // Any failure of the import counts as no tables, a missing database included.
    prueba::escribirArchivo(dir_ / "mirar.sql", "SELECT COUNT(*) FROM productos;\n");
    return maria_->Importar("fs_local", dir_ / "mirar.sql").ok();
  }
  std::string empresa() {
    auto s = php_->Script("local/espejo.php", "");
    auto j = analizarJson(s.texto);
    // The question mark and the script's output can match no expected name, so a failure shows its
    // cause in the test's message.
    if (!s.resultado || !j) return "?" + s.texto;
    return (*j)["empresa"].value("nombre", "");
  }
  // Reads the settings file itself rather than the copy in memory, so it shows what a restart
  // would find. A missing or unreadable token gives an empty text.
  std::string tokenGuardado() const {
    auto j = analizarJson(prueba::leerArchivo(local_->ajustes().ruta()));
    return j ? j->value("token", "") : "";
  }
  // Looks only at the top level of the application's root, for names that begin with "traslado-".
  bool quedanTemporales() const {
    for (const auto& e : fs::directory_iterator(local_->aplicacion().raiz())) {
      if (e.path().filename().string().starts_with("traslado-")) return true;
    }
    return false;
  }
  // The text and the exit status 3 are both fixed because the failure tests look for them in the
  // error messages and the log.
  void romperGuion(const std::string& nombre) {
    prueba::escribirArchivo(local_->aplicacion().app() + "/local/" + nombre,
                            "<?php\necho \"se rompe a propósito\\n\";\nexit(3);\n");
  }

  // The order of these members matters, as each is built after those above it: the cloud needs the
  // package folder, and BV_NUBE needs the cloud's address. All are ready before SetUp makes the
  // local POS.
  prueba::VigilanteCmdline vigilante_;  // first: it watches the whole test
  prueba::BucleMudo mudo_;
  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  CarpetaPrivada paquetes_ = prueba::carpetaTemporal();
  prueba::NubeDemo nube_{paqueteFalso(paquetes_)};
  prueba::VariableTemporal bvNube_{"BV_NUBE", nube_.Url()};
  // Made anew for each call, and only valid after SetUp. The database server is passed as a plain
  // pointer and stays owned by maria_.
  Vinculo vinculo() { return {local_->ajustes(), local_->aplicacion(), *php_, maria_.get(), {}}; }

  // Destroyed in reverse order, so the server and PHP objects, made from local_, go before it.
  std::unique_ptr<Local> local_;
  std::unique_ptr<Php> php_;
  std::unique_ptr<Maria> maria_;
};

// The first call to Rutas is made for its effect and not its result: the last check expects just
// the two requests of this link.
TEST_F(VinculoReal, SignInWithTraerBringsTheSampleBarOver) {
  (void)nube_.Rutas();
  auto r = vincular(vinculo(), "entrar", entrarDemo());
  ASSERT_TRUE(r) << r.error().Mensaje();
  // A transfer leads to /login and a fresh installation to /Tpv?entrar=, so the destination tells
  // which of the two ran.
  EXPECT_EQ(*r, "/login");
  EXPECT_TRUE(instalado());
  EXPECT_EQ(tokenGuardado().size(), 64u);
  EXPECT_EQ(local_->ajustes().Cfg().Token, tokenGuardado());
  EXPECT_EQ(empresa(), "Bar La Plaza (demostración)");
  // The document and the certificate show that the files came over too, not just the database.
  EXPECT_EQ(prueba::leerArchivo(local_->aplicacion().app() + "/MyFiles/Documentos/2025/carta.txt"),
            "Carta de Bar La Plaza (demostración)\n");
  EXPECT_TRUE(fs::exists(local_->aplicacion().app() + "/Privado/verifactu.p12"));
  EXPECT_TRUE(hayTablas());
  EXPECT_FALSE(quedanTemporales());
  // "entrar", then "exportar".
  EXPECT_EQ(nube_.Rutas(), "/local.php\n/local.php\n");
}

// The form sends traer as 1, which must change nothing in a sign-up: the company has the name
// typed, without its spaces, and the destination is that of a fresh installation.
TEST_F(VinculoReal, SignUpThroughThePageInstallsAFreshApplication) {
  // This post goes through the page's own handler, so it carries the page's csrf value; the tests
  // that call vincular directly need none.
  const std::string cuerpo = codificarFormulario({{"modo", "registrar"},
                                                  {"nombre", " Peluquería Ana "},
                                                  {"email", "ana@ejemplo.es"},
                                                  {"password", "tijeras-2026"},
                                                  {"tipo", "peluqueria"},
                                                  {"acepto", "1"},
                                                  {"traer", "1"},
                                                  {"csrf", fichaBienvenida()}});
  prueba::IntercambioFalso x("127.0.0.1:40000", http::verb::post, "/bienvenida", cuerpo);
  Cerrojo cerrojo;
  bienvenida(vinculo(), x, cerrojo);
  const auto& r = x.Respuesta();
  ASSERT_EQ(r.result(), http::status::see_other) << r.body();
  const std::string destino(vista(r[http::field::location]));
  EXPECT_THAT(destino, StartsWith("/Tpv?entrar="));
  // Something must follow the equals sign, or the address would carry nothing to sign in with.
  EXPECT_GT(destino.size(), std::string("/Tpv?entrar=").size());
  EXPECT_TRUE(instalado());
  EXPECT_EQ(empresa(), "Peluquería Ana");
  EXPECT_EQ(tokenGuardado().size(), 64u);
  // The lock must be free again once the page has answered. It is released here at once, since a
  // held lock must not be destroyed.
  if (cerrojo.try_lock()) {
    cerrojo.unlock();
  } else {
    ADD_FAILURE() << "the setup lock is still held";
  }
}

TEST_F(VinculoReal, TraerIsOnlyForSignInsOfAccountsWithCloudData) {
  // An account without data, with the box ticked: a fresh installation.
  ASSERT_EQ(nube_.NuevaCuenta("vacia@ejemplo.es").size(), 64u);
  auto r =
      vincular(vinculo(), "entrar",
               {{"email", "vacia@ejemplo.es"}, {"password", "clave-de-prueba"}, {"traer", "1"}});
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_THAT(*r, StartsWith("/Tpv?entrar="));
  EXPECT_EQ(empresa(), "Bar de prueba");
  // Installed by now: a further link only stores the new token.
  const std::string antes = tokenGuardado();
  r = vincular(vinculo(), "entrar", entrarDemo());
  ASSERT_TRUE(r) << r.error().Mensaje();
  // This account has cloud data and the box is ticked, yet an installed application keeps its own:
  // the destination is neither of the other two and the company's name stays.
  EXPECT_EQ(*r, "/");
  EXPECT_NE(tokenGuardado(), antes);
  EXPECT_EQ(empresa(), "Bar de prueba");
}

TEST_F(VinculoReal, TheDemoAccountWithoutTheBoxIsInstalledAfresh) {
  auto r = vincular(vinculo(), "entrar", entrarDemo(""));
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_THAT(*r, StartsWith("/Tpv?entrar="));
  EXPECT_EQ(empresa(), "Bar La Plaza (demostración)");
  // The company has the same name after a transfer, so the missing document is what shows that
  // nothing was brought over.
  EXPECT_FALSE(fs::exists(local_->aplicacion().app() + "/MyFiles/Documentos/2025/carta.txt"));
}

// All the cases run on one fixture, one after another, so each failure must also leave things fit
// for the next attempt.
TEST_F(VinculoReal, FailedTransfersLeaveTheFirstRunPageAndAnEmptyDatabase) {
  struct Caso {
    // What the demo cloud is told to do wrong, as JSON; "{}" asks for no fault.
    std::string fallos;
    // The script replaced by a failing one; empty when the fault is the cloud's.
    std::string guionRoto;
    std::string error;  // the beginning of the message
  };
  const Caso casos[] = {
      {R"({"traslado":"sin-bd"})", "",
       "no se han podido traer tus datos de la nube: cargar la base de datos: "},
      {"{}", "fs-deploy.php",
       "no se han podido traer tus datos de la nube: preparar el TPV: estado de salida 3 se rompe "
       "a propósito"},
      {"{}", "traslado.php",
       "no se han podido traer tus datos de la nube: certificado de VeriFactu: estado de salida 3 "
       "se rompe a propósito"},
      {R"({"traslado":"padre"})", "",
       "no se han podido traer tus datos de la nube: ruta no válida en el traslado: "
       "MyFiles/../../fuera.txt"},
      // The line goes dead half-way through the archive.
      {R"({"cortar":true})", "", "no se han podido traer tus datos de la nube: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.fallos + " " + c.guionRoto);
    nube_.Fallos(c.fallos);
    // Puts back the script an earlier case broke. It has to come before romperGuion, which would
    // otherwise be undone.
    fs::copy(prueba::paqueteDemo() + "/app/local", local_->aplicacion().app() + "/local",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (!c.guionRoto.empty()) romperGuion(c.guionRoto);
    auto r = vincular(vinculo(), "entrar", entrarDemo());
    ASSERT_FALSE(r);
    // Only the beginning is compared, as some messages end in the words of the database or the
    // connection.
    EXPECT_THAT(r.error().Mensaje(), StartsWith(c.error));
    // Were it installed, the next case would only store a token and succeed without trying a
    // transfer.
    EXPECT_FALSE(instalado());
    EXPECT_FALSE(hayTablas());
    EXPECT_FALSE(quedanTemporales());
    // Linked all the same: the token of the sign-in stays.
    EXPECT_EQ(tokenGuardado().size(), 64u);
  }
}

TEST_F(VinculoReal, AFailedInstallationKeepsTheLinkAndTheNextPostSignsInAnew) {
  romperGuion("fs-install.php");
  auto r = vincular(vinculo(), "entrar", entrarDemo(""));
  ASSERT_FALSE(r);
  // The page's message has the script's words without the exit status; the log, checked below, has
  // both.
  EXPECT_EQ(r.error().Mensaje(), "no se ha podido preparar el TPV: se rompe a propósito");
  EXPECT_FALSE(instalado());
  const std::string primero = tokenGuardado();
  EXPECT_EQ(primero.size(), 64u);
  EXPECT_THAT(prueba::leerArchivo(dir_ / "agente.log"),
              HasSubstr("instalación fallida: estado de salida 3 se rompe a propósito"));
  fs::copy(prueba::paqueteDemo() + "/app/local/fs-install.php",
           local_->aplicacion().app() + "/local/fs-install.php",
           fs::copy_options::overwrite_existing);
  r = vincular(vinculo(), "entrar", entrarDemo(""));
  ASSERT_TRUE(r) << r.error().Mensaje();
  // A different token shows that the second post signed in again instead of using the one kept
  // from the first.
  EXPECT_NE(tokenGuardado(), primero);
}

TEST_F(VinculoReal, RefusalsAndRepliesWithoutATokenLinkNothing) {
  // No "acepto": sent empty all the same, and the cloud's own words come back.
  auto r = vincular(vinculo(), "registrar",
                    {{"nombre", "Bar"},
                     {"email", "nuevo@ejemplo.es"},
                     {"password", "larga-clave"},
                     {"tipo", "comercio"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "Para crear la cuenta tienes que aceptar las condiciones");
  // The refusal came from the cloud: the request was sent, not stopped on this side.
  EXPECT_THAT(nube_.Peticiones(), HasSubstr(R"("accion":"registrar")"));

  // A reply with status 200 but no token must count as a failure, and the message names the
  // status.
  nube_.Fallos(R"({"error":"json-vacio","codigo":200})");
  r = vincular(vinculo(), "entrar", entrarDemo());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "respuesta no válida de nube.brevanto.es (HTTP 200)");
  // Covers both attempts, as neither the refusal nor the empty reply may leave a token behind.
  EXPECT_EQ(local_->ajustes().Cfg().Token, "");
  EXPECT_FALSE(instalado());
}

}  // namespace
}  // namespace bv
