// Self-installation as a user meets it: a program started from a download folder copies
// itself into the data folder, registers its start-up entry, hands over to the installed
// copy and ends; the installed copy never installs itself again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using Entorno = std::map<std::string, std::optional<std::string>>;

class Instalacion : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "descargas");
    std::filesystem::create_directories(dir_ / "bin");
    prueba::escribirArchivo(dir_ / "bin/xdg-open", "#!/bin/sh\nexit 0\n");
    ::chmod((dir_ / "bin/xdg-open").c_str(), 0755);
    puerto_ = prueba::puertoLibre();
  }
  void TearDown() override {
    for (const char* nombre : {"brevanto-impresion", "Brevanto TPV"}) {
      for (pid_t p : prueba::procesosDe(dir_ / ("datos/Brevanto/" + std::string(nombre))))
        ::kill(p, SIGKILL);
    }
  }
  Entorno entorno() const {
    return {{"LOCALAPPDATA", dir_ / "datos"},
            {"HOME", dir_.Ruta()},
            {"XDG_CONFIG_HOME", std::nullopt},
            {"BV_PUERTO", std::to_string(puerto_)},
            {"BV_NO_INSTALAR", std::nullopt},
            {"BV_MODO", std::nullopt},
            {"BV_IMPRESORA_ARCHIVO", dir_ / "tickets.bin"},
            {"PATH", dir_ / "bin"},
            // The installed copy asks the download area for updates: a closed port on loopback,
            // never the real one.
            {"BV_PAQUETES", "http://127.0.0.1:9/"}};
  }
  std::string log() const { return prueba::leerArchivo(dir_ / "datos/Brevanto/agente.log"); }
  // Runs the downloaded program and waits until the installed copy serves the port.
  void instalarDesde(const std::string& programa, const std::string& nombre) {
    const std::string descargado = dir_ / ("descargas/" + nombre);
    std::filesystem::copy_file(programa, descargado,
                               std::filesystem::copy_options::overwrite_existing);
    prueba::Proceso primero(descargado, {}, entorno());
    EXPECT_EQ(primero.Esperar(10s), std::optional<int>(0));
    EXPECT_TRUE(prueba::esperarA(
        [&] { return !prueba::procesosDe(dir_ / ("datos/Brevanto/" + nombre)).empty(); }, 5s));
    EXPECT_TRUE(prueba::esperarA([&] { return prueba::puertoOcupado(puerto_); }, 10s));
    EXPECT_TRUE(
        prueba::esperarA([&] { return log().find(" en marcha\n") != std::string::npos; }, 10s))
        << log();
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  int puerto_ = 0;
};

TEST_F(Instalacion, SeInstalaYCedeElPuestoALaCopiaInstalada) {
  instalarDesde(BV_RUTA_IMPRESION, "brevanto-impresion");
  const std::string instalado = dir_ / "datos/Brevanto/brevanto-impresion";
  EXPECT_EQ(prueba::permisos(instalado), 0755);
  EXPECT_EQ(prueba::leerArchivo(instalado), prueba::leerArchivo(BV_RUTA_IMPRESION));
  const std::string arranque = dir_ / ".config/autostart/Brevanto impresión.desktop";
  EXPECT_NE(prueba::leerArchivo(arranque).find("Exec=\"" + instalado + "\" \"--segundo-plano\"\n"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Desktop"));

  // The installed copy, started again by itself, installs nothing.
  TearDown();
  // The port must be free first, or the new start would act as a second copy and end, failing the
  // check that it keeps running.
  ASSERT_TRUE(prueba::esperarA([&] { return !prueba::puertoOcupado(puerto_); }, 5s));
  // With the entry deleted, its return would show that the copy had installed itself again.
  std::filesystem::remove(arranque);
  prueba::Proceso otra(instalado, {"--segundo-plano"}, entorno());
  ASSERT_TRUE(prueba::esperarA([&] { return prueba::puertoOcupado(puerto_); }, 10s));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(otra.Esperar(0ms).has_value()) << "the installed copy runs in place";
  EXPECT_FALSE(std::filesystem::exists(arranque));
  EXPECT_FALSE(std::filesystem::exists(instalado + ".nuevo"));
}

TEST_F(Instalacion, ModoLocalConPaqueteYEscritorio) {
  prueba::escribirArchivo(dir_ / "descargas/brevanto-local-linux.zip", "PK demo");
  instalarDesde(BV_RUTA_TPV, "Brevanto TPV");
  EXPECT_EQ(prueba::leerArchivo(dir_ / "datos/Brevanto/local/brevanto-local-linux.zip"), "PK demo");
  const std::string escritorio = prueba::leerArchivo(dir_ / "Desktop/Brevanto TPV.desktop");
  EXPECT_NE(escritorio.find("\nComment=Abrir el TPV\n"), std::string::npos) << escritorio;
  EXPECT_NE(
      prueba::leerArchivo(dir_ / ".config/autostart/Brevanto TPV.desktop").find("--segundo-plano"),
      std::string::npos);
}

}  // namespace
}  // namespace bv
