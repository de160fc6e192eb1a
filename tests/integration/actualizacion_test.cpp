// The installed local-mode program updated by the demo cloud while the shop is idle: the
// manifest signed with the demo key, the download, the swap and the watchdog. A new build
// that ends at once, one that never answers, and a tampered file each end on the previous
// version with the reason shown; a real newer build takes over and keeps the old one beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "apoyo/http_prueba.h"
#include "apoyo/nube_demo.h"
#include "apoyo/paquete_demo.h"
#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "apoyo/vigilante.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kViejaVersion = BV_VERSION;

class Actualizacion : public testing::Test {
 protected:
  void SetUp() override {
    if (prueba::zipDemo().empty()) GTEST_SKIP() << "sin BV_PAQUETE_DEMO";
    ASSERT_TRUE(nube_.Lista()) << "the demo cloud does not start (demo/dependencias installs PHP)";
    fs::create_directories(dir_ / "Brevanto/local");
    fs::copy_file(prueba::zipDemo(),
                  dir_ / ("Brevanto/local/" + fs::path(prueba::zipDemo()).filename().string()));
    fs::copy_file(BV_RUTA_TPV, instalado());
    ::chmod(instalado().c_str(), 0755);
    puerto_ = prueba::puertoLibre();
  }
  void TearDown() override {
    // The program the watchdog started is nobody's child here: stopped in order, then
    // whatever is left of the test's programs.
    for (const auto& p : prueba::procesosEnCurso()) {
      if (p.orden.find(instalado()) != std::string::npos) ::kill(p.pid, SIGTERM);
    }
    (void)prueba::esperarA([&] { return deLaPrueba().empty(); }, 25s);
    for (int pid : deLaPrueba()) ::kill(pid, SIGKILL);
  }

  std::vector<int> deLaPrueba() const {
    std::vector<int> r;
    for (const auto& p : prueba::procesosEnCurso()) {
      if (p.orden.find(dir_.Ruta() + "/") != std::string::npos) r.push_back(p.pid);
    }
    return r;
  }
  std::string instalado() const { return dir_ / "Brevanto/Brevanto TPV"; }
  std::string log() const { return prueba::leerArchivo(dir_ / "Brevanto/agente.log"); }

  std::map<std::string, std::optional<std::string>> entorno() const {
    return {{"LOCALAPPDATA", dir_.Ruta()},
            {"HOME", dir_.Ruta()},
            {"BV_PUERTO", std::to_string(puerto_)},
            {"BV_NO_INSTALAR", "1"},
            {"BV_MODO", std::nullopt},
            {"BV_SIN_NOMBRE", "1"},
            {"BV_IMPRESORA_ARCHIVO", dir_ / "tickets.bin"},
            {"BV_PAQUETES", nube_.Paquetes()},
            {"BV_ACTUALIZACION_PERIODO", "300"},
            {"BV_ACTUALIZACION_CALMA", "1000"},
            {"BV_ACTUALIZACION_LIMITE", "20000"},
            {"http_proxy", std::nullopt},
            {"PATH", "/usr/bin:/bin"}};
  }

  nlohmann::json estado() const {
    return prueba::estadoDelPrograma(static_cast<unsigned short>(puerto_));
  }
  // Waits until the status port answers with this version and an update line of this state.
  bool esperarEstado(const std::string& version, const std::string& actualizacion,
                     std::chrono::seconds limite) {
    return prueba::esperarA(
        [&] {
          const auto j = estado();
          return j.value("version", "") == version && j.contains("actualizacion") &&
                 j["actualizacion"].value("estado", "") == actualizacion;
        },
        limite);
  }
  int publicar(const std::string& archivo, const std::string& version) {
    return nube_.Publicar(
        archivo, {"--programa", "brevanto-tpv", "--sistema", "linux", "--version", version});
  }
  std::string guion(const std::string& nombre, const std::string& cuerpo) {
    const std::string ruta = dir_ / nombre;
    prueba::escribirArchivo(ruta, "#!/bin/sh\n" + cuerpo);
    return ruta;
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  CarpetaPrivada paquetes_ = prueba::carpetaTemporal();
  prueba::NubeDemo nube_{paquetes_.Ruta()};
  int puerto_ = 0;
};

TEST_F(Actualizacion, SoloLaVersionQueArrancaBienSeQueda) {
  const std::string original = prueba::leerArchivo(instalado());
  prueba::Proceso p(instalado(), {}, entorno());
  ASSERT_TRUE(prueba::esperarA(
      [&] { return log().find("TPV: Listo en http://localhost:") != std::string::npos; }, 60s))
      << log();

  // A build that ends at once: the previous version is put back and started again.
  ASSERT_EQ(publicar(guion("sale", "exit 3\n"), "2099.1.1"), 1);
  EXPECT_EQ(p.Esperar(40s), std::optional<int>(0))
      << "the old process stops in order for the new one";
  ASSERT_TRUE(esperarEstado(kViejaVersion, "fallida", 60s)) << log();
  EXPECT_THAT(estado()["actualizacion"].value("texto", ""),
              HasSubstr(std::string("No se ha podido actualizar a 2099.1.1: se sigue con ") +
                        kViejaVersion + " (se ha cerrado al arrancar (estado 3))"));
  EXPECT_EQ(prueba::leerArchivo(instalado()), original);
  EXPECT_THAT(log(), HasSubstr("Actualización a la versión 2099.1.1 preparada: se instalará cuando "
                               "el local esté tranquilo"));
  EXPECT_THAT(log(), HasSubstr(std::string("Actualizando de ") + kViejaVersion + " a 2099.1.1"));
  EXPECT_THAT(log(), HasSubstr("TPV parado"));
  EXPECT_THAT(log(), HasSubstr(std::string("No se ha podido actualizar a 2099.1.1: se sigue con ") +
                               kViejaVersion));
  // Its database was shut down, not killed, before the previous version took over.
  EXPECT_THAT(prueba::leerArchivo(dir_ / "Brevanto/local/datos/mariadb/error.log"),
              HasSubstr("Shutdown complete"));

  // A tampered file is never installed; once the download area serves the listed bytes,
  // a build that never answers is given the time limit and no more.
  nube_.Fallos(R"({"alterar":true,"rutas":["/descargas/local/brevanto-tpv-"]})");
  ASSERT_EQ(publicar(guion("cuelga", "exec sleep 600\n"), "2099.2.2"), 2);
  ASSERT_TRUE(esperarEstado(kViejaVersion, "error", 30s)) << log();
  EXPECT_EQ(estado()["actualizacion"].value("texto", ""),
            "Actualización rechazada: el programa descargado no es el publicado");
  EXPECT_FALSE(fs::exists(instalado() + ".nuevo"));
  nube_.Fallos("{}");
  ASSERT_TRUE(prueba::esperarA(
      [&] {
        return log().find("Actualizando de " + std::string(kViejaVersion) + " a 2099.2.2") !=
               std::string::npos;
      },
      30s))
      << log();
  ASSERT_TRUE(esperarEstado(kViejaVersion, "fallida", 90s)) << log();
  EXPECT_THAT(estado()["actualizacion"].value("texto", ""),
              HasSubstr("no ha quedado lista en 20 s"));
  EXPECT_EQ(prueba::leerArchivo(instalado()), original);

  // A real newer build: it comes up, the watchdog lets it be, the old one stays beside it.
  ASSERT_EQ(publicar(BV_RUTA_SIGUIENTE, "2099.3.3"), 3);
  ASSERT_TRUE(prueba::esperarA(
      [&] { return estado().value("version", "") == "2099.3.3" && estado().value("listo", false); },
      90s))
      << log();
  ASSERT_TRUE(prueba::esperarA(
      [&] {
        return log().find("Actualizado de " + std::string(kViejaVersion) + " a 2099.3.3") !=
               std::string::npos;
      },
      30s))
      << log();
  EXPECT_EQ(prueba::leerArchivo(instalado()), prueba::leerArchivo(BV_RUTA_SIGUIENTE));
  EXPECT_EQ(prueba::leerArchivo(instalado() + ".anterior"), original);
  const auto memoria =
      nlohmann::json::parse(prueba::leerArchivo(dir_ / "Brevanto/actualizacion.json"));
  EXPECT_EQ(memoria.value("serie", 0), 3);
  EXPECT_EQ(memoria.value("a", "x"), "");
  // Up to date now: the same list offers nothing newer.
  EXPECT_TRUE(esperarEstado("2099.3.3", "al-dia", 10s)) << estado().dump();
}

}  // namespace
}  // namespace bv
