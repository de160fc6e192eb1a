// The front door's choices and its static files, behind the real server, with Debian's PHP
// as the application.
#include "local_pos/puerta.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "apoyo/http_prueba.h"
#include "apoyo/temporal.h"
#include "base/escucha.h"
#include "http/estatico.h"
#include "http/peticiones.h"
#include "local_pos/apoyo_local.h"
#include "local_pos/pool.h"
#include "local_pos/red.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace bh = boost::beast::http;
using prueba::pedirHttp;

// Echoes the target as PHP received it, so a body shows both that the application answered and
// that the path arrived undecoded.
constexpr const char* kRouter = "<?php echo 'PHP:' . $_SERVER['REQUEST_URI'];\n";

// Runs the real server over a temporary application folder and a pool of one PHP worker. Each test
// starts as not installed; setting instalado_ is enough to switch, because the door asks at every
// request.
class PuertaReal : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(app_ / "local");
    // A folder named like a stylesheet: a path that exists but is no file to send.
    fs::create_directories(app_ / "Dinamic/Assets/css/carpeta.css");
    fs::create_directories(app_ / "node_modules/lib");
    prueba::escribirArchivo(app_ / "local/router.php", kRouter);
    prueba::escribirArchivo(app_ / "config.php", "<?php // secreto\n");
    // 25 bytes of text and 20000 spaces, 20025 in all; the range test relies on these offsets and
    // on the spaces at the end.
    css_ = "body { color: #123456; }\n" + std::string(20000, ' ');
    prueba::escribirArchivo(app_ / "Dinamic/Assets/css/app.css", css_);
    prueba::escribirArchivo(app_ / "node_modules/lib/a.js", "export const a = 1;\n");
    // With no extension to go by, the expected type has to come from the "%PDF-" at the start of
    // the content.
    prueba::escribirArchivo(app_ / "Dinamic/Assets/sin_extension", "%PDF-1.4\n...");

    OpcionesPool o;
    o.pausa = 100ms;
    o.puertoLibre = prueba::puertoDePrueba;
    pool_ = std::make_unique<Pool>(1, "php", "", app_.Ruta(),
                                   std::vector<std::string>{"PATH=/usr/bin:/bin"}, o);
    pool_->Iniciar();
    Puerta p;
    p.app = app_.Ruta();
    p.instalado = [this] { return instalado_.load(); };
    p.bienvenida = [](Intercambio& x) {
      (void)x.Responder(textoPlano(x.Peticion(), bh::status::ok, "Bienvenida"));
    };
    p.pool = pool_.get();
    // Port 0 lets the system choose a free one; pedir asks the server which it got.
    auto e = Escucha::Reclamar("0");
    ASSERT_TRUE(e.ok());
    srv_ = servidorDePuerta(std::move(*e), std::move(p));
    // Servir blocks until Parar, so it needs a thread of its own while the test sends requests.
    hilo_ = std::jthread([this] { srv_->Servir(); });
  }
  void TearDown() override {
    // The order matters: Parar lets Servir return, assigning an empty jthread joins the thread,
    // and the server goes before the pool because its handlers hold a plain pointer to the pool.
    srv_->Parar();
    hilo_ = {};
    srv_.reset();
    pool_.reset();
  }

  prueba::RespuestaPrueba pedir(const std::string& metodo, const std::string& objetivo,
                                std::vector<std::pair<std::string, std::string>> c = {}) {
    c.emplace_back("Host", "localhost");
    return pedirHttp(srv_->Puerto(), metodo, objetivo, c);
  }

  CarpetaPrivada app_ = prueba::carpetaTemporal();
  std::string css_;
  // Atomic because the test's thread sets it while the server's threads read it.
  std::atomic<bool> instalado_{false};
  std::unique_ptr<Pool> pool_;
  std::shared_ptr<ServidorHttp> srv_;
  std::jthread hilo_;
};

TEST_F(PuertaReal, AntesDeInstalarTodoEsLaBienvenida) {
  // The stylesheet exists on disk, yet the first-run page answers: archivosDePuerta gives no path
  // until the application is installed.
  for (const char* r : {"/", "/index.php", "/Dinamic/Assets/css/app.css"}) {
    auto a = pedir("GET", r);
    EXPECT_EQ(a.body(), "Bienvenida\n") << r;
  }
  EXPECT_EQ(pedir("POST", "/x").body(), "Bienvenida\n");
}

TEST_F(PuertaReal, DespuesArchivosDelDiscoYElRestoAlPhp) {
  instalado_ = true;
  struct Caso {
    std::string objetivo;
    std::string empieza;  // the body's start
    // Empty skips the type and length checks, as for the answers that come from PHP.
    std::string tipo;
  };
  // The query is left out when looking for the file, and "%63ss" decodes to "css". "%2e%2e"
  // decodes to "..", which archivoEstatico refuses, so PHP gets the request with its target as
  // sent. "/dinamic/" fails the case-sensitive prefix, and the folder is passed on with or without
  // its final slash.
  const Caso casos[] = {
      {"/Dinamic/Assets/css/app.css", "body { color", "text/css; charset=utf-8"},
      {"/node_modules/lib/a.js?v=3", "export const", "text/javascript; charset=utf-8"},
      {"/Dinamic/Assets/sin_extension", "%PDF-", "application/pdf"},
      {"/Dinamic/Assets/%63ss/app.css", "body { color",
       "text/css; charset=utf-8"},  // decoded first
      // Not files: to the application.
      {"/Dinamic/Assets/ninguno.css", "PHP:/Dinamic/Assets/ninguno.css", ""},
      {"/node_modules/../config.php", "PHP:/node_modules/../config.php", ""},
      {"/node_modules/%2e%2e/config.php", "PHP:/node_modules/%2e%2e/config.php", ""},
      {"/dinamic/assets/css/app.css", "PHP:/dinamic/assets/css/app.css", ""},
      {"/Dinamic/Assets/css/carpeta.css", "PHP:/Dinamic/Assets/css/carpeta.css", ""},
      {"/Dinamic/Assets/css/carpeta.css/", "PHP:", ""},
      {"/", "PHP:/", ""},
  };
  for (const Caso& c : casos) {
    auto a = pedir("GET", c.objetivo);
    EXPECT_EQ(a.result_int(), 200) << c.objetivo;
    EXPECT_EQ(a.body().substr(0, c.empieza.size()), c.empieza) << c.objetivo;
    if (!c.tipo.empty()) {
      EXPECT_EQ(a[bh::field::content_type], c.tipo) << c.objetivo;
      // The whole length, 20025 bytes, is required of the targets containing "css".
      EXPECT_EQ(a.body().size(),
                c.objetivo.find("css") != std::string::npos ? css_.size() : a.body().size());
    }
  }
}

TEST_F(PuertaReal, ArchivosConFechaYRangos) {
  instalado_ = true;
  const std::string ruta = "/Dinamic/Assets/css/app.css";
  auto entero = pedir("GET", ruta);
  ASSERT_EQ(entero.result_int(), 200);
  // Copied out of the response because it is sent back below as the client's own date.
  const std::string fecha(entero[bh::field::last_modified]);
  ASSERT_TRUE(leerFechaHttp(fecha).has_value()) << fecha;
  EXPECT_EQ(entero[bh::field::accept_ranges], "bytes");

  // The file has not changed since the very date the server gave, so the answer is 304 with no
  // body.
  auto igual = pedir("GET", ruta, {{"If-Modified-Since", fecha}});
  EXPECT_EQ(igual.result_int(), 304);
  EXPECT_TRUE(igual.body().empty());
  // A date older than the file brings the whole file again.
  auto viejo = pedir("GET", ruta, {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}});
  EXPECT_EQ(viejo.result_int(), 200);

  // Both ends count: "body { " fills offsets 0 to 6, so 7 to 11 are the five letters of "color".
  auto parte = pedir("GET", ruta, {{"Range", "bytes=7-11"}});
  EXPECT_EQ(parte.result_int(), 206);
  EXPECT_EQ(parte.body(), "color");
  EXPECT_EQ(parte[bh::field::content_range], "bytes 7-11/" + std::to_string(css_.size()));
  // Without a first offset the number is a length from the end: the last three bytes, all spaces.
  auto cola = pedir("GET", ruta, {{"Range", "bytes=-3"}});
  EXPECT_EQ(cola.body(), "   ");
  // The start lies past the 20025 bytes, so nothing can be sent, and Content-Range carries only
  // the size.
  auto fuera = pedir("GET", ruta, {{"Range", "bytes=999999-"}});
  EXPECT_EQ(fuera.result_int(), 416);
  EXPECT_EQ(fuera[bh::field::content_range], "bytes */" + std::to_string(css_.size()));
  // The If-Range date is not the file's, so the range is ignored and the whole file comes with 200
  // instead of four bytes with 206.
  auto otraVersion =
      pedir("GET", ruta, {{"Range", "bytes=0-3"}, {"If-Range", "Mon, 07 Nov 1994 08:49:37 GMT"}});
  EXPECT_EQ(otraVersion.result_int(), 200);
  EXPECT_EQ(otraVersion.body(), css_);
}

}  // namespace
}  // namespace bv
