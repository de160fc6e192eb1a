#include "package/descargar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "apoyo/nube_demo.h"
#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "base/cripto.h"
#include "package/nombre.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

bool existe(const std::string& ruta) { return std::filesystem::exists(ruta); }

// One demo cloud for the whole suite, serving a package of a few hundred kilobytes.
class Descargar : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    paquetes_ = new CarpetaPrivada(prueba::carpetaTemporal());
    for (int i = 0; i < 400000; ++i) contenido_.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
    prueba::escribirArchivo(*paquetes_ / nombrePaquete(), contenido_);
    nube_ = new prueba::NubeDemo(paquetes_->Ruta());
  }
  static void TearDownTestSuite() {
    delete nube_;
    delete paquetes_;
  }
  void SetUp() override {
    ASSERT_TRUE(nube_->Lista()) << "the demo cloud does not start (demo/dependencias installs PHP)";
    nube_->Fallos("{}");
    (void)nube_->Rutas();
    ::umask(022);
  }

  Descarga descarga() const {
    Descarga d;
    d.base = nube_->Paquetes();
    // Short, so that the test with a silent server does not wait for the default 60 seconds.
    d.sinDatos = 2s;
    return d;
  }
  std::string destino() const { return dir_ / nombrePaquete(); }

  static CarpetaPrivada* paquetes_;
  static prueba::NubeDemo* nube_;
  static std::string contenido_;
  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  prueba::VariableTemporal sinProxy_{"HTTP_PROXY", std::nullopt};
  prueba::VariableTemporal sinProxy2_{"http_proxy", std::nullopt};
};
CarpetaPrivada* Descargar::paquetes_ = nullptr;
prueba::NubeDemo* Descargar::nube_ = nullptr;
std::string Descargar::contenido_;

TEST_F(Descargar, DigestYPaqueteConLasUrlsDelContrato) {
  std::vector<std::tuple<long long, long long, bool>> avisos;
  Descarga d = descarga();
  d.avance = [&](long long r, long long t, bool fin) { avisos.emplace_back(r, t, fin); };
  // A leftover of an interrupted run, longer than the package: overwritten, not appended to.
  prueba::escribirArchivo(destino() + ".parte", std::string(600000, 'x'));
  auto r = descargar(destino(), d);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(prueba::leerArchivo(destino()), contenido_);
  EXPECT_FALSE(existe(destino() + ".parte"));
  const std::string ruta = "/descargas/local/" + nombrePaquete();
  EXPECT_EQ(nube_->Rutas(), ruta + ".sha256\n" + ruta + ".firma\n" + ruta + "\n");
  ASSERT_FALSE(avisos.empty());
  const long long n = static_cast<long long>(contenido_.size());
  EXPECT_EQ(avisos.back(), std::make_tuple(n, n, true));
}

TEST_F(Descargar, DigestQueNoCoincideNoDejaNada_yElPaqueteAnteriorSigue) {
  prueba::escribirArchivo(destino(), "paquete anterior");
  const std::string ruta = "/descargas/local/" + nombrePaquete();
  const std::string danado = "el paquete descargado está dañado";
  struct Caso {
    std::string fallos;
    std::string error;
    std::string rutas;
  };
  // A well-formed digest of other bytes is found out by its signature (the publisher's is
  // over the right one), or, from a download area that signs nothing, after the download;
  // one that can never match (upper case, a file name after it) before anything else.
  for (const Caso& c : {Caso{R"({"sha256":"malo"})", "la firma del paquete no es válida",
                             ruta + ".sha256\n" + ruta + ".firma\n"},
                        Caso{R"({"sha256":"malo","firma":"ninguna"})", danado,
                             ruta + ".sha256\n" + ruta + ".firma\n" + ruta + "\n"},
                        Caso{R"({"sha256":"mayusculas"})", danado, ruta + ".sha256\n"},
                        Caso{R"({"sha256":"con-nombre"})", danado, ruta + ".sha256\n"}}) {
    nube_->Fallos(c.fallos);
    auto r = descargar(destino(), descarga());
    ASSERT_FALSE(r) << c.fallos;
    EXPECT_EQ(r.error().Mensaje(), c.error) << c.fallos;
    EXPECT_EQ(nube_->Rutas(), c.rutas) << c.fallos;
    EXPECT_FALSE(existe(destino() + ".parte")) << c.fallos;
    EXPECT_EQ(prueba::leerArchivo(destino()), "paquete anterior") << c.fallos;
  }
}

// Redirected to a mirror, on a slow line: followed, and the progress shows it coming in.
TEST_F(Descargar, RedireccionYLineaLenta) {
  nube_->Fallos(R"({"redirigir":true,"limite":200000})");
  std::vector<std::tuple<long long, long long, bool>> avisos;
  Descarga d = descarga();
  d.avance = [&](long long r, long long t, bool fin) { avisos.emplace_back(r, t, fin); };
  auto r = descargar(destino(), d);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(prueba::leerArchivo(destino()), contenido_);
  const std::string n = nombrePaquete();
  EXPECT_EQ(nube_->Rutas(),
            "/descargas/local/" + n + ".sha256\n/descargas/espejo/local/" + n +
                ".sha256\n/descargas/local/" + n + ".firma\n/descargas/espejo/local/" + n +
                ".firma\n/descargas/local/" + n + "\n/descargas/espejo/local/" + n + "\n");
  const long long total = static_cast<long long>(contenido_.size());
  ASSERT_GE(avisos.size(), 2u);
  const auto [recibidos, declarado, fin] = avisos.front();
  EXPECT_FALSE(fin);
  EXPECT_GT(recibidos, 0);
  EXPECT_LT(recibidos, total);
  EXPECT_EQ(declarado, total);
  EXPECT_EQ(avisos.back(), std::make_tuple(total, total, true));
}

// A download area that signs its packages: a signature that does not hold stops everything
// before the package is asked for; one that publishes no signature is served as before.
TEST_F(Descargar, LaFirmaDelPaqueteSeCompruebaAntesDeDescargarlo) {
  prueba::escribirArchivo(destino(), "paquete anterior");
  const std::string n = "/descargas/local/" + nombrePaquete();
  nube_->Fallos(R"({"firma":"mala"})");
  auto r = descargar(destino(), descarga());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "la firma del paquete no es válida");
  EXPECT_EQ(nube_->Rutas(), n + ".sha256\n" + n + ".firma\n");
  EXPECT_EQ(prueba::leerArchivo(destino()), "paquete anterior");
  EXPECT_FALSE(existe(destino() + ".parte"));

  // Signed by the demo cloud, but this build trusts another key.
  nube_->Fallos("{}");
  Descarga otraClave = descarga();
  otraClave.clave[0] ^= 1;
  r = descargar(destino(), otraClave);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "la firma del paquete no es válida");
  EXPECT_EQ(prueba::leerArchivo(destino()), "paquete anterior");

  nube_->Fallos(R"({"firma":"ninguna"})");
  (void)nube_->Rutas();
  r = descargar(destino(), descarga());
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(prueba::leerArchivo(destino()), contenido_);
  EXPECT_EQ(nube_->Rutas(), n + ".sha256\n" + n + ".firma\n" + n + "\n");
}

TEST_F(Descargar, RespuestasQueNoSon200) {
  nube_->Fallos(R"({"error":"html","codigo":502})");
  auto r = descargar(destino(), descarga());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "HTTP 502");
  EXPECT_EQ(nube_->Rutas(),
            "/descargas/local/" + nombrePaquete() + ".sha256\n");  // no package asked
  nube_->Fallos("{}");
  // A base without the final "/" glues the name to the last segment.
  prueba::VariableTemporal base("BV_PAQUETES", nube_->Url() + "/descargas/local");
  Descarga d = descarga();
  d.base = basePaquetes();
  r = descargar(destino(), d);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "HTTP 404");
  EXPECT_EQ(nube_->Rutas(), "/descargas/local" + nombrePaquete() + ".sha256\n");
  EXPECT_FALSE(existe(destino()));
  EXPECT_FALSE(existe(destino() + ".parte"));
}

TEST_F(Descargar, ConexionCortadaOMudaNoDejaArchivos) {
  // The fault is limited to the package's path: the digest arrives normally and the cut falls on
  // the second request, where a temporary file may already exist.
  nube_->Fallos(R"({"cortar":true,"rutas":["/descargas/local/)" + nombrePaquete() + R"("]})");
  auto r = descargar(destino(), descarga());
  ASSERT_FALSE(r);
  EXPECT_FALSE(existe(destino() + ".parte"));
  EXPECT_FALSE(existe(destino()));
  // Cut again with an older package in place: it stays as it was.
  prueba::escribirArchivo(destino(), "paquete anterior");
  r = descargar(destino(), descarga());
  ASSERT_FALSE(r);
  EXPECT_FALSE(existe(destino() + ".parte"));
  EXPECT_EQ(prueba::leerArchivo(destino()), "paquete anterior");
  // Removed so that the last check of this test can tell that the stalled download made nothing.
  std::filesystem::remove(destino());
  // Nothing at all for longer than the limit: a failure, not an endless "Preparando…".
  nube_->Fallos(R"({"lento":5})");
  const auto inicio = std::chrono::steady_clock::now();
  r = descargar(destino(), descarga());
  ASSERT_FALSE(r);
  // The stall limit is 2 seconds; the bound leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 4500ms);
  EXPECT_FALSE(existe(destino()));
}

TEST_F(Descargar, SinConexion_yArchivoTemporalImposible) {
  const int libre = prueba::puertoLibre();
  Descarga d = descarga();
  // A free port has no listener, so the digest request already fails and no file is touched.
  d.base = "http://127.0.0.1:" + std::to_string(libre) + "/descargas/local/";
  auto r = descargar(destino(), d);
  ASSERT_FALSE(r);
  EXPECT_FALSE(existe(destino()));
  // Here the digest arrives, but the temporary file cannot be created in a missing folder.
  // Refusing the body also ends the request, and descargar returns the file's error first, which
  // is why the path is in the message.
  r = descargar(dir_ / "no-existe/" + nombrePaquete(), descarga());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Mensaje().find("no-existe"), std::string::npos) << r.error().Mensaje();
}

TEST(BasePaquetes, PorDefectoOLaDelEntorno) {
  {
    // The inner scope ends this override before the next one begins, so the two do not overlap.
    prueba::VariableTemporal v("BV_PAQUETES", std::nullopt);
    EXPECT_EQ(basePaquetes(), BV_PAQUETES_DEFECTO);
  }
  prueba::VariableTemporal v("BV_PAQUETES", "http://otra/x");
  // Returned as given: no final "/" is added.
  EXPECT_EQ(basePaquetes(), "http://otra/x");
}

}  // namespace
}  // namespace bv
