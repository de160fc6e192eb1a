// The update's download side against the demo cloud: its publish command signs the list with
// the demo key, which is the key this build trusts.
#include "package/actualizacion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apoyo/nube_demo.h"
#include "apoyo/temporal.h"
#include "base/reloj_falso.h"

namespace bv {
namespace {

bool existe(const std::string& ruta) { return std::filesystem::exists(ruta); }

class ActualizacionReal : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nube_.Lista()) << "the demo cloud does not start (demo/dependencias installs PHP)";
    programa_ = dir_ / "nuevo";
    prueba::escribirArchivo(programa_, std::string(300000, 'p') + "fin");
  }

  Busqueda busqueda() const {
    Busqueda b;
    b.base = nube_.Paquetes();
    b.clave = claveDelEditor();
    b.programa = "brevanto-tpv";
    b.sistema = "linux";
    b.version = "2026.09.29";
    return b;
  }
  int publicar(const std::string& version, std::vector<std::string> mas = {}) {
    mas.insert(mas.begin(),
               {"--programa", "brevanto-tpv", "--sistema", "linux", "--version", version});
    return nube_.Publicar(programa_, mas);
  }

  CarpetaPrivada paquetes_ = prueba::carpetaTemporal();
  prueba::NubeDemo nube_{paquetes_.Ruta()};
  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  std::string programa_;
  prueba::VariableTemporal sinProxy_{"http_proxy", std::nullopt};
};

TEST_F(ActualizacionReal, UnaVersionNuevaSeOfreceYLlegaEntera) {
  // Nothing published yet: nothing offered, and no failure to show.
  auto o = buscarActualizacion(busqueda(), {});
  ASSERT_TRUE(o) << o.error().Mensaje();
  EXPECT_FALSE(o->nueva);
  EXPECT_EQ(o->porque, "al día");

  ASSERT_EQ(publicar("2026.10.15"), 1);
  o = buscarActualizacion(busqueda(), {});
  ASSERT_TRUE(o) << o.error().Mensaje();
  EXPECT_EQ(o->serie, 1);
  ASSERT_TRUE(o->nueva);
  EXPECT_EQ(o->nueva->version, "2026.10.15");
  EXPECT_EQ(o->nueva->archivo, "brevanto-tpv-2026.10.15-linux");

  const std::string destino = dir_ / "Brevanto TPV.nuevo";
  auto d = descargarPrograma(busqueda(), *o->nueva, destino);
  ASSERT_TRUE(d) << d.error().Mensaje();
  EXPECT_EQ(prueba::leerArchivo(destino), prueba::leerArchivo(programa_));
  struct stat st {};
  ASSERT_EQ(::stat(destino.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0100, 0100u) << "the new program can be run";
  EXPECT_FALSE(existe(destino + ".parte"));

  // The same version again, or an older one, is nothing to install.
  for (const char* v : {"2026.09.29", "2026.9.1"}) {
    ASSERT_GT(publicar(v), 0);
    o = buscarActualizacion(busqueda(), {});
    ASSERT_TRUE(o) << o.error().Mensaje();
    EXPECT_FALSE(o->nueva) << v;
    EXPECT_EQ(o->porque, "al día");
  }
}

// The threat table's rows that need the download area: each refused with its reason, and a
// refused download leaves nothing behind.
TEST_F(ActualizacionReal, LoQueElAreaDeDescargasNoPuedeColar) {
  const std::string destino = dir_ / "Brevanto TPV.nuevo";
  ASSERT_EQ(publicar("2026.10.15", {"--serie", "5"}), 5);

  MemoriaActualizacion vista;
  vista.serie = 6;  // this computer has seen a later list: the download area went back
  auto o = buscarActualizacion(busqueda(), vista);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().Mensaje(),
            "la lista de actualizaciones es anterior a la ya vista (serie 5 < 6)");

  // The version that failed here is not tried again from the same list, only from a later one.
  MemoriaActualizacion fallo;
  fallo.serie = 5;
  fallo.fallida = "2026.10.15";
  fallo.serieFallida = 5;
  o = buscarActualizacion(busqueda(), fallo);
  ASSERT_TRUE(o) << o.error().Mensaje();
  EXPECT_FALSE(o->nueva);
  EXPECT_EQ(o->porque, "la versión 2026.10.15 ya falló");
  ASSERT_EQ(publicar("2026.10.15"), 6);
  o = buscarActualizacion(busqueda(), fallo);
  ASSERT_TRUE(o && o->nueva);

  // A program whose bytes are not the listed ones: changed in the download area, or listed
  // with another size or digest.
  nube_.Fallos(R"({"alterar":true,"rutas":["/descargas/local/brevanto-tpv-"]})");
  auto d = descargarPrograma(busqueda(), *o->nueva, destino);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Mensaje(), "el programa descargado no es el publicado");
  nube_.Fallos("{}");
  for (const std::vector<std::string>& mal :
       {std::vector<std::string>{"--sha256", std::string(64, 'c')},
        std::vector<std::string>{"--tamano", "1000"}}) {
    ASSERT_GT(publicar("2026.10.16", mal), 0);
    o = buscarActualizacion(busqueda(), {});
    ASSERT_TRUE(o && o->nueva) << mal[0];
    d = descargarPrograma(busqueda(), *o->nueva, destino);
    ASSERT_FALSE(d) << mal[0];
    EXPECT_EQ(d.error().Mensaje().substr(0, 41), "el programa descargado no es el publicado")
        << d.error().Mensaje();
    EXPECT_TRUE(es(d.error(), Rechazada()));
  }
  EXPECT_FALSE(existe(destino));
  EXPECT_FALSE(existe(destino + ".parte"));

  // The list itself changed: its signature no longer holds.
  nube_.Fallos(R"({"alterar":true,"rutas":["/descargas/local/actualizaciones.json"]})");
  o = buscarActualizacion(busqueda(), {});
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().Mensaje(), "la firma de la lista de actualizaciones no es válida");

  // A list frozen past its expiry.
  nube_.Fallos("{}");
  ASSERT_GT(publicar("2026.10.17", {"--caduca", "2026-12-31T23:59:59Z"}), 0);
  o = buscarActualizacion(busqueda(), {});
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().Mensaje(), "la lista de actualizaciones ha caducado (2026-12-31T23:59:59Z)");
}

TEST_F(ActualizacionReal, LaMemoriaSobreviveYUnaIlegibleNoSeTomaPorVacia) {
  const std::string ruta = dir_ / "actualizacion.json";
  auto m = leerMemoria(ruta);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->serie, 0);
  MemoriaActualizacion g;
  g.serie = 9;
  g.fallida = "2026.10.15";
  g.serieFallida = 8;
  g.motivo = "no ha arrancado";
  g.de = "2026.09.29";
  g.a = "2026.10.16";
  ASSERT_TRUE(guardarMemoria(ruta, g));
  m = leerMemoria(ruta);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->serie, 9);
  EXPECT_EQ(m->fallida, "2026.10.15");
  EXPECT_EQ(m->serieFallida, 8);
  EXPECT_EQ(m->motivo, "no ha arrancado");
  EXPECT_EQ(m->de, "2026.09.29");
  EXPECT_EQ(m->a, "2026.10.16");
  prueba::escribirArchivo(ruta, "{\"serie\": ");
  EXPECT_FALSE(leerMemoria(ruta));
}

}  // namespace
}  // namespace bv
