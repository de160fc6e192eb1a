// The local-mode program as a shop runs it, with the demo package in its local root: the POS
// comes up beside the print agent, a start that fails leaves the status page and the agent
// working, and a termination signal stops the database and the workers before it ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include "apoyo/http_prueba.h"
#include "apoyo/paquete_demo.h"
#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "apoyo/vigilante.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

class ProgramaLocal : public testing::Test {
 protected:
  void SetUp() override {
    if (prueba::zipDemo().empty()) GTEST_SKIP() << "sin BV_PAQUETE_DEMO";
    fs::create_directories(dir_ / "bin");
    // The default browser and the app-window browser only write down what they were asked
    // to open (the machine's own Chromium is further down PATH).
    for (const char* nombre : {"xdg-open", "microsoft-edge"}) {
      prueba::escribirArchivo(dir_ / (std::string("bin/") + nombre),
                              "#!/bin/sh\necho \"$@\" >> \"" + (dir_ / "abiertas.txt") + "\"\n");
      ::chmod((dir_ / (std::string("bin/") + nombre)).c_str(), 0755);
    }
    puerto_ = prueba::puertoLibre();
  }
  void TearDown() override {
    // Whatever a failed test left running.
    for (pid_t p : procesosDelLocal()) ::kill(p, SIGKILL);
  }

  void ponerPaquete() {
    fs::create_directories(raiz());
    fs::copy_file(prueba::zipDemo(),
                  raiz() + "/" + fs::path(prueba::zipDemo()).filename().string());
  }
  std::string raiz() const { return dir_ / "Brevanto/local"; }
  std::string log() const { return prueba::leerArchivo(dir_ / "Brevanto/agente.log"); }

  std::map<std::string, std::optional<std::string>> entorno() const {
    return {{"LOCALAPPDATA", dir_.Ruta()},
            {"HOME", dir_.Ruta()},
            {"BV_PUERTO", std::to_string(puerto_)},
            {"BV_NO_INSTALAR", "1"},
            {"BV_MODO", std::nullopt},
            {"BV_IMPRESORA_ARCHIVO", dir_ / "tickets.bin"},
            {"BV_PAQUETES", paquetes_},
            {"PATH", dir_ / "bin:/usr/bin:/bin"}};
  }

  std::string pagina() const {
    auto r = prueba::pedirHttp(static_cast<unsigned short>(puerto_), "GET", "/",
                               {{"Host", "127.0.0.1:" + std::to_string(puerto_)}});
    return r.body();
  }

  // The processes started from under this test's folder: the database server and the PHP
  // workers name the local root on their command lines.
  std::vector<pid_t> procesosDelLocal() const {
    std::vector<pid_t> r;
    for (const auto& p : prueba::procesosEnCurso()) {
      if (p.orden.find(raiz() + "/") != std::string::npos) r.push_back(p.pid);
    }
    return r;
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  int puerto_ = 0;
  std::string paquetes_ = "http://127.0.0.1:9/";  // nothing there: the package is at hand
};

TEST_F(ProgramaLocal, ArrancaElTpvYSeParaEnOrdenConSigterm) {
  ponerPaquete();
  prueba::Proceso p(BV_RUTA_TPV, {}, entorno());
  ASSERT_TRUE(prueba::esperarA(
      [&] { return log().find("TPV: Listo en http://localhost:") != std::string::npos; }, 60s))
      << log();
  const std::string pag = pagina();
  EXPECT_THAT(pag, HasSubstr("Abrir el TPV"));
  EXPECT_THAT(pag, HasSubstr("<td>TPV</td><td>Listo en http://localhost:"));
  // mariadbd and at least two workers.
  EXPECT_GE(procesosDelLocal().size(), 3u);

  const auto t0 = std::chrono::steady_clock::now();
  p.Senal(SIGTERM);
  EXPECT_EQ(p.Esperar(25s), std::optional<int>(0));
  std::cout << "parada en "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - t0)
                   .count()
            << " ms\n";
  EXPECT_TRUE(procesosDelLocal().empty());
  // An orderly shutdown, not a kill: the server wrote its own end.
  EXPECT_THAT(prueba::leerArchivo(raiz() + "/datos/mariadb/error.log"),
              HasSubstr("Shutdown complete"));
}

TEST_F(ProgramaLocal, EnSegundoPlanoAbreElTpvCuandoEstaListoSoloSiEstaInstalado) {
  ponerPaquete();
  {
    prueba::Proceso p(BV_RUTA_TPV, {"--segundo-plano"}, entorno());
    ASSERT_TRUE(
        prueba::esperarA([&] { return log().find("TPV: Listo en ") != std::string::npos; }, 60s))
        << log();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(prueba::leerArchivo(dir_ / "abiertas.txt"), "") << "not installed: nothing opens";
    p.Senal(SIGTERM);
    ASSERT_EQ(p.Esperar(25s), std::optional<int>(0));
  }
  prueba::escribirArchivo(raiz() + "/datos/app/config.php", "<?php\n");
  const size_t antes = log().size();
  prueba::Proceso p(BV_RUTA_TPV, {"--segundo-plano"}, entorno());
  ASSERT_TRUE(prueba::esperarA(
      [&] { return log().find("TPV: Listo en ", antes) != std::string::npos; }, 60s))
      << log();
  std::smatch m;
  const std::string nuevo = log().substr(antes);
  ASSERT_TRUE(std::regex_search(nuevo, m, std::regex("TPV: Listo en (http://localhost:[0-9]+)")));
  const std::string tpv = m[1].str();
  EXPECT_TRUE(prueba::esperarA(
      [&] {
        return prueba::leerArchivo(dir_ / "abiertas.txt").find("--app=" + tpv) != std::string::npos;
      },
      5s))
      << prueba::leerArchivo(dir_ / "abiertas.txt") << " " << tpv;
  p.Senal(SIGTERM);
  EXPECT_EQ(p.Esperar(25s), std::optional<int>(0));
}

TEST_F(ProgramaLocal, SigtermDuranteLaDescargaTerminaEnSeguida) {
  // A download area that takes the connection and never answers.
  prueba::Proceso mudo(
      "/usr/bin/python3",
      {"-c",
       "import "
       "socket,time\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
       "s.bind(('127.0.0.1',0))\ns.listen()\nopen('" +
           (dir_ / "puerto") + "','w').write(str(s.getsockname()[1]))\ntime.sleep(120)"},
      {});
  ASSERT_TRUE(prueba::esperarA([&] { return !prueba::leerArchivo(dir_ / "puerto").empty(); }, 5s));
  paquetes_ = "http://127.0.0.1:" + prueba::leerArchivo(dir_ / "puerto") + "/";
  prueba::Proceso p(BV_RUTA_TPV, {"--segundo-plano"}, entorno());
  ASSERT_TRUE(prueba::esperarA(
      [&] { return log().find("Programa: Preparando") != std::string::npos; }, 10s))
      << log();
  std::this_thread::sleep_for(500ms);
  const auto t0 = std::chrono::steady_clock::now();
  p.Senal(SIGTERM);
  EXPECT_EQ(p.Esperar(3s), std::optional<int>(0));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

TEST_F(ProgramaLocal, SiLaBaseDeDatosNoArrancaSigueElAgenteYLaPaginaLoDice) {
  ponerPaquete();
  // The database's folder cannot be made: a file stands where it goes.
  fs::create_directories(raiz() + "/datos");
  prueba::escribirArchivo(raiz() + "/datos/mariadb", "no es una carpeta");

  prueba::Proceso p(BV_RUTA_TPV, {"--segundo-plano"}, entorno());
  ASSERT_TRUE(prueba::esperarA(
      [&] { return log().find("Brevanto Local no ha podido arrancar: ") != std::string::npos; },
      60s))
      << log();
  EXPECT_THAT(log(), HasSubstr("Brevanto Local no ha podido arrancar: base de datos: "));
  const std::string pag = pagina();
  EXPECT_THAT(pag, HasSubstr("No ha podido arrancar:"));
  EXPECT_THAT(pag, HasSubstr("base de datos: "));
  // The print agent still works: a test ticket comes out.
  std::smatch csrf;
  ASSERT_TRUE(std::regex_search(pag, csrf, std::regex("name=\"csrf\" value=\"([0-9a-f]{32})\"")))
      << pag;
  const std::string cuerpo = "csrf=" + csrf[1].str() + "&impresora=";
  auto r = prueba::pedirHttp(static_cast<unsigned short>(puerto_), "POST", "/prueba",
                             {{"Host", "127.0.0.1:" + std::to_string(puerto_)},
                              {"Content-Type", "application/x-www-form-urlencoded"}},
                             cuerpo);
  EXPECT_EQ(r.result_int(), 303);
  EXPECT_TRUE(prueba::esperarA(
      [&] { return prueba::leerArchivo(dir_ / "tickets.bin").find("PRUEBA") != std::string::npos; },
      5s));
  EXPECT_FALSE(p.Esperar(0ms).has_value());
  p.Senal(SIGTERM);
  EXPECT_EQ(p.Esperar(25s), std::optional<int>(0));
}

TEST_F(ProgramaLocal, SinCarpetaLocalTerminaConSuLinea) {
  fs::create_directories(dir_ / "Brevanto");
  prueba::escribirArchivo(raiz(), "no es una carpeta");
  prueba::Proceso p(BV_RUTA_TPV, {"--segundo-plano"}, entorno());
  EXPECT_EQ(p.Esperar(10s), std::optional<int>(1));
  EXPECT_THAT(log(), HasSubstr("Brevanto Local: "));
}

}  // namespace
}  // namespace bv
