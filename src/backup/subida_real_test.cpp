/*
 * Uploads a real backup archive to a demo cloud with subirArchivoCopia and checks both the verdict
 * that comes back and the files the cloud kept. The fixture opens an account, packs a small
 * archive and points BV_NUBE at the demo. The tests then change the far end before an upload,
 * scripting faults with Fallos or aiming BV_NUBE at a listener that hangs up.
 */
#include "backup/subida.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "apoyo/nube_demo.h"
#include "apoyo/temporal.h"
#include "backup/paquete.h"
#include "base/escucha.h"
#include "cloud/nube.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

class SubirCopia : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can count on a token and a
  // finished archive.
  void SetUp() override {
    ASSERT_TRUE(nube_.Lista());
    token_ = nube_.NuevaCuenta("ana@ejemplo.es");
    ASSERT_EQ(token_.size(), 64u);
    std::filesystem::create_directories(tmp_ / "copia");
    std::filesystem::create_directories(tmp_ / "app/MyFiles");
    prueba::escribirArchivo(tmp_ / "copia/bd.sql", "CREATE TABLE t (a INT);\n");
    prueba::escribirArchivo(tmp_ / "copia/ajustes.json", "{}");
    // Large and incompressible, so the archive travels in many chunks.
    prueba::escribirArchivo(tmp_ / "app/MyFiles/foto.jpg", prueba::incomprimible(3 << 20));
    auto r = empaquetarCopia(archivo_, tmp_ / "copia", tmp_ / "app");
    ASSERT_TRUE(r) << r.error().Mensaje();
  }

  // Counts regular files at any depth. If the folder does not exist, ec is set and the iterator
  // starts at its end, so the answer is 0.
  size_t copiasGuardadas() const {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(nube_.Datos() + "/copias", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      n += it->is_regular_file() ? 1 : 0;
    }
    return n;
  }

  // The cloud wants a package to hand out; these tests never download it.
  static std::string paqueteFalso(const CarpetaPrivada& c) {
    prueba::escribirArchivo(c / "brevanto-local-linux.zip", "no es un paquete");
    return c.Ruta();
  }
  // Declaration order matters: nube_ is built from paquetes_, bvNube_ from nube_, archivo_ from
  // tmp_. Destruction runs backwards, so the cloud goes before the folder holding its package.
  CarpetaPrivada paquetes_ = prueba::carpetaTemporal();
  prueba::NubeDemo nube_{paqueteFalso(paquetes_)};
  // The extra slashes must not reach the request: its path is still expected to be exactly
  // /local.php.
  prueba::VariableTemporal bvNube_{"BV_NUBE", nube_.Url() + "//"};
  prueba::VariableTemporal sinProxy_{"http_proxy", std::nullopt};
  CarpetaPrivada tmp_ = prueba::carpetaTemporal();
  std::string archivo_ = tmp_ / "copia/copia.tar.gz";
  std::string token_;
};

TEST_F(SubirCopia, LaNubeGuardaLaCopiaEnviadaATrozosConSuHost) {
  auto r = subirArchivoCopia(archivo_, token_);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(copiasGuardadas(), 1u);
  const std::string vista = nube_.Peticiones();
  // One substring covers all the fields, so their order counts too. An empty content_length beside
  // "chunked" shows that no length was declared.
  EXPECT_NE(
      vista.find(
          R"("metodo":"POST","ruta":"/local.php","accion":"subir","host":"nube.brevanto.es","content_type":"application/gzip","content_length":"","transfer_encoding":"chunked","con_token":true)"),
      std::string::npos)
      << vista;
}

// Every way the cloud can say no, with the error the shop then sees.
TEST_F(SubirCopia, RespuestasQueNoSonOk) {
  struct Caso {
    const char* fallos;
    std::string token;
    std::string error;
  };
  // The third case shows that status 200 alone is not success: without an "ok" or an error text
  // the shop sees "HTTP 200".
  const std::vector<Caso> casos = {
      {"{}", std::string(64, '0'),
       "Este ordenador ya no está vinculado a la cuenta: vuelve a entrar en la bienvenida"},
      {R"({"error":"json"})", token_, "La nube tiene un problema (fallo simulado)"},
      {R"({"error":"json-vacio","codigo":200})", token_, "HTTP 200"},
      {R"({"error":"html","codigo":502})", token_, "HTTP 502"},
      {R"({"cortar":true})", token_, sinConexionNube().Mensaje()},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.fallos);
    nube_.Fallos(c.fallos);
    auto r = subirArchivoCopia(archivo_, c.token);
    // Clears the fault so that the last case's cut cannot reach the upload after the loop.
    nube_.Fallos("{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Mensaje(), c.error);
  }
  EXPECT_EQ(copiasGuardadas(), 0u);
  auto despues = subirArchivoCopia(archivo_, token_);
  EXPECT_TRUE(despues) << despues.error().Mensaje();
}

TEST_F(SubirCopia, SinRespuestaEsSinConexion) {
  // The connection drops while the body is still on its way.
  auto escucha = Escucha::Reclamar("0");
  ASSERT_TRUE(escucha);
  std::thread cortador([&] {
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket s((*escucha)->Contexto());
    (*escucha)->Aceptor().accept(s, ec);
    char buf[65536];
    size_t total = 0;
    // Half a megabyte of the three, then the line goes dead.
    while (!ec && total < 500000) total += s.read_some(boost::asio::buffer(buf), ec);
    s.close(ec);
  });
  prueba::VariableTemporal otra("BV_NUBE",
                                "http://127.0.0.1:" + std::to_string((*escucha)->Puerto()));
  auto r = subirArchivoCopia(archivo_, token_, 20s);
  // Joined before any ASSERT can return early: destroying a thread that is still joinable ends the
  // whole process.
  cortador.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(es(r.error(), sinConexionNube()));

  // And a time limit that runs out.
  nube_.Fallos(R"({"lento":3})");
  // Hides the dead listener's address set above, so this upload goes to the demo cloud again.
  prueba::VariableTemporal lenta("BV_NUBE", nube_.Url());
  auto tarde = subirArchivoCopia(archivo_, token_, 500ms);
  ASSERT_FALSE(tarde);
  EXPECT_TRUE(es(tarde.error(), sinConexionNube()));
}

}  // namespace
}  // namespace bv
