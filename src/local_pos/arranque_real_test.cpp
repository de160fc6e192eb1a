// The whole start of the local POS with the demo package: its MariaDB server, its PHP and the
// demo application, the package taken from the local root as if it had been downloaded. The
// piece lines are read back from the log, where every change lands in order. Throughout, a
// watcher reads every /proc/*/cmdline: the passwords and keys of local.json, and the one the
// tests type into the installation, may show neither there nor in the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include <csignal>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>

#include "apoyo/http_prueba.h"
#include "apoyo/paquete_demo.h"
#include "apoyo/proceso.h"
#include "apoyo/vigilante.h"
#include "base/diario.h"
#include "base/fichero.h"
#include "base/texto.h"
#include "local_pos/apoyo_local.h"
#include "local_pos/local.h"
#include "local_pos/mariadb.h"
#include "local_pos/php.h"
#include "local_pos/pool.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// The demo package zip's own name, as the local root keeps it.
std::string nombreZip() { return fs::path(prueba::zipDemo()).filename().string(); }

class ArranqueReal : public testing::Test {
 protected:
  void SetUp() override {
    if (prueba::paqueteDemo().empty()) GTEST_SKIP() << "sin BV_PAQUETE_DEMO";
    auto anexo = Fichero::Anexar(dir_ / "agente.log", 0600);
    ASSERT_TRUE(anexo);
    DiarioGlobal().Dirigir(std::move(*anexo));
    fs::create_directories(raiz());
    ponerPaquete(prueba::zipDemo());
  }
  void TearDown() override {
    std::vector<std::string> secretos = {"tijeras-2026"};
    if (local_) {
      const LocalCfg cfg = local_->ajustes().Cfg();
      secretos.insert(secretos.end(), {cfg.ClaveRoot, cfg.ClaveBD, cfg.ClaveVF});
    }
    local_.reset();
    DiarioGlobal().Dirigir(Fichero::ErrorEstandar());
    vigilante_.Parar();
    EXPECT_THAT(vigilante_.Con(secretos), ::testing::IsEmpty());
    const std::string log = prueba::leerArchivo(dir_ / "agente.log");
    for (const auto& s : secretos) {
      if (!s.empty()) {
        EXPECT_EQ(log.find(s), std::string::npos) << "agente.log:\n" << log;
      }
    }
  }

  std::string raiz() const { return dir_ / "local"; }
  void ponerPaquete(const std::string& zip) {
    fs::copy_file(zip, raiz() + "/" + nombreZip(), fs::copy_options::overwrite_existing);
  }
  // A newer demo package with the given version, put where the start looks for it.
  void ponerVersion(const std::string& version) {
    const std::string salida = dir_ / ("paquete-" + version);
    const std::string orden = std::string("'") + BV_DEMO + "/paquete/actualizacion' --version " +
                              version + " --salida '" + salida + "' >/dev/null";
    ASSERT_EQ(std::system(orden.c_str()), 0) << orden;
    ponerPaquete(salida + "/" + nombreZip());
  }

  // A fresh supervisor on the same root (the program started again), started to its end;
  // antes runs between its settings and its start. Returns the piece lines it logged,
  // "name: text" one a line, and how long it took.
  std::pair<std::string, std::chrono::milliseconds> arrancar(
      const std::function<void()>& antes = {}) {
    if (local_) local_->Parar();
    local_.reset();
    const size_t desde = prueba::leerArchivo(dir_ / "agente.log").size();
    DependenciasLocal d;
    d.arranque.programa = "";
    d.arranque.base = "http://127.0.0.1:9/";  // never asked: the package is in the local root
    d.arranque.procesadores = 1;
    d.copia = copia_;
    auto l = NuevoLocal(raiz(), mudo_.bucle, RelojReal(), std::move(d));
    EXPECT_TRUE(l) << l.error().Mensaje();
    if (!l) return {};
    local_ = std::move(*l);
    if (antes) antes();
    const auto t0 = std::chrono::steady_clock::now();
    local_->Iniciar();
    EXPECT_TRUE(local_->Estado().Error.empty()
                    ? prueba::esperarA([&] { return local_->Listo(); }, 10s)
                    : true);
    const auto t = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t0);
    std::string piezas;
    const std::string log = prueba::leerArchivo(dir_ / "agente.log").substr(desde);
    std::istringstream in(log);
    for (std::string linea; std::getline(in, linea);) {
      // "YYYY/MM/DD HH:MM:SS " then the message.
      const std::string m = linea.size() > 20 ? linea.substr(20) : linea;
      for (const char* p : {"Programa: ", "Base de datos: ", "TPV: "}) {
        if (m.starts_with(p) && !m.starts_with("Programa: Descomprimiendo")) piezas += m + "\n";
      }
    }
    return {piezas, t};
  }

  std::string error() const { return local_->Estado().Error; }
  std::string version() const { return local_->ajustes().Cfg().Version; }

  void instalar() {
    ASSERT_TRUE(
        local_->aplicacion().EscribirConfig(local_->aplicacion().ConfigBase("Bar La Prueba")));
    const auto inst = local_->php()->Script(
        "local/fs-install.php",
        R"({"email":"ana@ejemplo.es","nombre":"Bar La Prueba","password":"tijeras-2026","tipo":"restaurante"})");
    ASSERT_TRUE(inst.resultado) << inst.texto;
  }

  // GET of a path on the front door: status and body.
  std::pair<int, std::string> pedir(const std::string& ruta) {
    const int puerto = local_->PuertoWeb();
    auto r = prueba::pedirHttp(static_cast<unsigned short>(puerto), "GET", ruta,
                               {{"Host", "localhost:" + std::to_string(puerto)}});
    return {r.result_int(), r.body()};
  }

  // The processes whose command line names the local root: the database server, the
  // workers (their php.ini is in the package folder under it).
  std::vector<std::string> procesosDelLocal() const {
    std::vector<std::string> r;
    for (const auto& p : prueba::procesosEnCurso()) {
      if (p.orden.find(raiz() + "/") != std::string::npos) r.push_back(p.orden);
    }
    return r;
  }

  // The backup the next start's periodic task is given; none: it reports it missing.
  std::function<Hecho(const PartesCopia&, bool)> copia_;
  prueba::VigilanteCmdline vigilante_;  // first: it watches the whole test
  prueba::BucleMudo mudo_;
  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  std::unique_ptr<Local> local_;
};

TEST_F(ArranqueReal, PrimeraVezYReinicio) {
  const auto [primera, t1] = arrancar();
  ASSERT_EQ(error(), "");
  const std::string url = local_->URL();
  EXPECT_EQ(primera,
            "Programa: Preparando… (la primera vez descarga el TPV, unos 60 MB)\n"
            "Programa: Copiando el TPV…\n"
            "Programa: Versión del TPV 2026.10.1\n"
            "Base de datos: Arrancando…\n"
            "Base de datos: En marcha\n"
            "Programa: Versión del TPV 2026.10.1\n"
            "TPV: En marcha (2 procesos)\n"
            "TPV: Listo en " +
                url + "\n");
  EXPECT_EQ(version(), "2026.10.1");
  EXPECT_TRUE(fs::exists(local_->aplicacion().app() + "/local/fs-install.php"));
  EXPECT_FALSE(local_->aplicacion().Instalado());
  // Not installed: the front door greets with the first-run answer, the assets are served.
  const auto [estado, cuerpo] = pedir("/");
  EXPECT_EQ(estado, 200) << cuerpo;
  EXPECT_THAT(cuerpo, HasSubstr("Tu TPV en este ordenador"));

  // The same version again: neither copy nor deploy.
  fs::remove(local_->aplicacion().app() + "/local/token.php");
  const auto [segunda, t2] = arrancar();
  ASSERT_EQ(error(), "");
  EXPECT_EQ(segunda,
            "Programa: Preparando… (la primera vez descarga el TPV, unos 60 MB)\n"
            "Programa: Versión del TPV 2026.10.1\n"
            "Base de datos: Arrancando…\n"
            "Base de datos: En marcha\n"
            "Programa: Versión del TPV 2026.10.1\n"
            "TPV: En marcha (2 procesos)\n"
            "TPV: Listo en " +
                url + "\n");
  EXPECT_FALSE(fs::exists(local_->aplicacion().app() + "/local/token.php")) << "copied again";
  std::cout << "primer arranque " << t1.count() << " ms, segundo " << t2.count() << " ms\n";
  EXPECT_LT(t2, t1);
}

TEST_F(ArranqueReal, VersionesNuevasSinInstalarInstaladoYDespliegueFallido) {
  arrancar();
  ASSERT_EQ(error(), "");

  // Not installed: copied, not deployed, the version moves on.
  ponerVersion("2026.10.2");
  auto [piezas, t] = arrancar();
  ASSERT_EQ(error(), "");
  EXPECT_THAT(piezas,
              HasSubstr("Programa: Copiando el TPV…\nPrograma: Versión del TPV 2026.10.2\n"));
  EXPECT_THAT(piezas, Not(HasSubstr("Actualizando")));
  EXPECT_EQ(version(), "2026.10.2");
  EXPECT_THAT(prueba::leerArchivo(local_->aplicacion().app() + "/VERSION"), HasSubstr("2026.10.2"));

  instalar();
  const std::string config = prueba::leerArchivo(local_->aplicacion().app() + "/config.php");

  // Installed, and the deploy fails (the application cannot reach its database): the
  // version stays, so the next start copies and deploys again.
  ponerVersion("2026.10.3");
  std::string roto = config;
  const std::string clave = local_->ajustes().Cfg().ClaveBD;
  roto.replace(roto.find(clave), clave.size(), std::string(clave.size(), '0'));
  prueba::escribirArchivo(local_->aplicacion().app() + "/config.php", roto);
  std::tie(piezas, t) = arrancar();
  EXPECT_THAT(piezas,
              HasSubstr("Programa: Copiando el TPV…\nPrograma: Versión del TPV 2026.10.3\n"));
  EXPECT_THAT(piezas, HasSubstr("Programa: Actualizando el TPV…\n"));
  EXPECT_THAT(error(), testing::StartsWith("actualizar el TPV: estado de salida "));
  EXPECT_GT(error().size(), std::string("actualizar el TPV: estado de salida 1 ").size())
      << "the script's output";
  EXPECT_FALSE(local_->Listo());
  EXPECT_EQ(version(), "2026.10.2");
  EXPECT_THAT(prueba::leerArchivo(local_->ajustes().ruta()), HasSubstr("\"2026.10.2\""));

  // Mended: copied and deployed, and the version moves on.
  prueba::escribirArchivo(local_->aplicacion().app() + "/config.php", config);
  std::tie(piezas, t) = arrancar();
  ASSERT_EQ(error(), "");
  EXPECT_THAT(piezas, HasSubstr("Programa: Copiando el TPV…\nPrograma: Versión del TPV "
                                "2026.10.3\nBase de datos: Arrancando…\n"
                                "Base de datos: En marcha\nPrograma: Actualizando el "
                                "TPV…\nPrograma: Versión del TPV 2026.10.3\n"));
  EXPECT_EQ(version(), "2026.10.3");
  // Installed: the application answers (its sign-in sends the browser on).
  EXPECT_THAT(pedir("/").first, testing::AnyOf(200, 303));
}

// An installed POS backs up at its periodic task's first cycle, with the parts of the running
// POS itself: its settings, piece lines, application, the package's PHP and the database the
// start made; a failed backup shows on its piece line.
TEST_F(ArranqueReal, LaCopiaTomaLasPartesDelTpvEnMarcha) {
  arrancar();
  ASSERT_EQ(error(), "");
  instalar();

  struct Vistas {
    std::mutex mu;  // guards the rest: the periodic task writes, the test reads
    int veces = 0;
    const Ajustes* ajustes = nullptr;
    const Piezas* piezas = nullptr;
    const Aplicacion* app = nullptr;
    const Php* php = nullptr;
    const Maria* maria = nullptr;
    const Afluencia* afluencia = nullptr;
    bool forzar = true;
    std::string token;
  };
  // Shared with the periodic task, which may outlive this function's frame by a moment.
  auto vistas = std::make_shared<Vistas>();
  copia_ = [vistas](const PartesCopia& p, bool forzar) -> Hecho {
    // The scripts run through the PHP handed over: the package's, in the application.
    const std::string token(recortarEspacios(p.php.Script("local/token.php", "").texto));
    std::lock_guard l(vistas->mu);
    ++vistas->veces;
    vistas->ajustes = &p.ajustes;
    vistas->piezas = &p.piezas;
    vistas->app = &p.app;
    vistas->php = &p.php;
    vistas->maria = p.maria;
    vistas->afluencia = p.afluencia;
    vistas->forzar = forzar;
    vistas->token = token;
    return Error("la nube no contesta");
  };
  arrancar();
  ASSERT_EQ(error(), "");
  ASSERT_TRUE(prueba::esperarA(
      [&] {
        std::lock_guard l(vistas->mu);
        return vistas->veces > 0;
      },
      20s));
  {
    std::lock_guard l(vistas->mu);
    EXPECT_EQ(vistas->veces, 1);
    EXPECT_EQ(vistas->ajustes, &local_->ajustes());
    EXPECT_EQ(vistas->piezas, &local_->piezas());
    EXPECT_EQ(vistas->app, &local_->aplicacion());
    ASSERT_NE(local_->php(), nullptr);
    EXPECT_EQ(vistas->php, local_->php());
    ASSERT_NE(local_->maria(), nullptr);
    EXPECT_EQ(vistas->maria, local_->maria());
    EXPECT_NE(vistas->afluencia, nullptr) << "the packing steps aside for the tills' requests";
    EXPECT_FALSE(vistas->forzar) << "the periodic backup never forces an upload";
    EXPECT_EQ(vistas->token.size(), 32u) << vistas->token;
  }
  EXPECT_TRUE(prueba::esperarA(
      [&] {
        for (const auto& p : local_->Estado().Piezas) {
          if (p.Nombre == kPiezaCopia) return p.Texto == "Pendiente: la nube no contesta";
        }
        return false;
      },
      10s));
}

// While the POS was stopped, another program took the database's saved port (it lies in the
// system's range for outgoing connections): the next start moves to a free port, saves it,
// and config.php follows before the application runs.
TEST_F(ArranqueReal, PuertoDeLaBaseOcupadoMientrasEstabaParado) {
  arrancar();
  ASSERT_EQ(error(), "");
  instalar();
  const std::string config = prueba::leerArchivo(local_->aplicacion().app() + "/config.php");
  const int antes = local_->ajustes().inicial().PuertoBD;
  local_->Parar();

  // Another program listens there now (as the server's own, with the address reusable:
  // the stopped server's connections linger on it).
  namespace asio = boost::asio;
  asio::io_context ctx;
  asio::ip::tcp::acceptor otro(ctx, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(),
                                                            static_cast<unsigned short>(antes)));

  const auto [piezas, t] = arrancar();
  ASSERT_EQ(error(), "") << piezas;
  const int despues = local_->ajustes().inicial().PuertoBD;
  EXPECT_NE(despues, antes);
  EXPECT_THAT(prueba::leerArchivo(local_->ajustes().ruta()),
              HasSubstr("\"puerto_bd\": " + std::to_string(despues)));
  std::string esperado = config;
  const std::string linea = "define('FS_DB_PORT', ";
  esperado.replace(esperado.find(linea + std::to_string(antes)),
                   linea.size() + std::to_string(antes).size(), linea + std::to_string(despues));
  EXPECT_EQ(prueba::leerArchivo(local_->aplicacion().app() + "/config.php"), esperado);
  EXPECT_EQ(fs::status(local_->aplicacion().app() + "/config.php").permissions() & fs::perms::all,
            fs::perms(0600));
  const std::string log = prueba::leerArchivo(dir_ / "agente.log");
  EXPECT_THAT(log, HasSubstr(fmt::format(
                       "El puerto {} de la base de datos lo usa otro programa: se usa el {}", antes,
                       despues)));
  // The application reaches its database on the new port (its sign-in sends the browser on).
  EXPECT_THAT(pedir("/").first, testing::AnyOf(200, 303));
}

TEST_F(ArranqueReal, BaseDeDatosMatadaVuelveAArrancarHastaParar) {
  arrancar();
  ASSERT_EQ(error(), "");
  const std::string pid = prueba::leerArchivo(raiz() + "/datos/mariadb/mariadbd.pid");
  ASSERT_FALSE(pid.empty());
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(std::stoi(pid), SIGKILL), 0);
  const auto piezaBD = [&] {
    for (const auto& p : local_->Estado().Piezas) {
      if (p.Nombre == kPiezaBaseDeDatos) return p.Texto;
    }
    return std::string();
  };
  EXPECT_TRUE(prueba::esperarA(
      [&] {
        return piezaBD().starts_with(
            "Se ha parado (terminado por la señal 9): arrancando de nuevo");
      },
      5s))
      << piezaBD();
  ASSERT_TRUE(prueba::esperarA([&] { return piezaBD() == "En marcha"; }, 30s)) << piezaBD();
  EXPECT_TRUE(local_->maria()->SQL("USE fs_local; SELECT 1;"));
  const auto t = std::chrono::steady_clock::now() - t0;
  std::cout << "de nuevo en marcha en "
            << std::chrono::duration_cast<std::chrono::milliseconds>(t).count() << " ms\n";
  EXPECT_LT(t, 15s);
  EXPECT_THAT(
      prueba::leerArchivo(dir_ / "agente.log"),
      HasSubstr("Base de datos: Se ha parado (terminado por la señal 9): arrancando de nuevo"));

  // Stopped for good.
  const int puertoBD = local_->ajustes().Cfg().PuertoBD;
  local_->Parar();
  std::this_thread::sleep_for(3s);
  EXPECT_FALSE(prueba::puertoOcupado(puertoBD));
  EXPECT_TRUE(procesosDelLocal().empty());
}

TEST_F(ArranqueReal, BaseDeDatosQueNoArrancaYParadaDuranteElArranque) {
  // Something else takes the database's port after the settings found it free (a port taken
  // before is replaced: PuertoDeLaBaseOcupadoMientrasEstabaParado).
  std::unique_ptr<prueba::Proceso> ocupa;
  arrancar([&] {
    const int puertoBD = local_->ajustes().Cfg().PuertoBD;
    ocupa = std::make_unique<prueba::Proceso>(
        "/usr/bin/python3",
        std::vector<std::string>{"-c",
                                 "import "
                                 "socket,time\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET,"
                                 "socket.SO_REUSEADDR,1)\ns.bind(('127.0.0.1'," +
                                     std::to_string(puertoBD) + "))\ns.listen()\ntime.sleep(60)"},
        std::map<std::string, std::optional<std::string>>{});
    ASSERT_TRUE(prueba::esperarA([&] { return prueba::puertoOcupado(puertoBD); }, 5s));
  });
  EXPECT_THAT(error(), testing::StartsWith("base de datos: "));
  EXPECT_FALSE(local_->Listo());
  EXPECT_THAT(prueba::leerArchivo(dir_ / "agente.log"),
              HasSubstr("Brevanto Local no ha podido arrancar: base de datos: "));
}

TEST_F(ArranqueReal, PararDejaSinProcesosYNoArrancaNadaDespues) {
  arrancar();
  ASSERT_EQ(error(), "");
  ASSERT_FALSE(procesosDelLocal().empty());
  const int puertoBD = local_->ajustes().Cfg().PuertoBD;
  ASSERT_TRUE(prueba::puertoOcupado(puertoBD));
  const auto t0 = std::chrono::steady_clock::now();
  local_->Parar();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
  EXPECT_FALSE(prueba::puertoOcupado(puertoBD));
  EXPECT_TRUE(prueba::esperarA([&] { return procesosDelLocal().empty(); }, 5s))
      << testing::PrintToString(procesosDelLocal());

  // A stop that comes first leaves the start nothing to start.
  local_.reset();
  auto l = NuevoLocal(raiz(), mudo_.bucle);
  ASSERT_TRUE(l);
  local_ = std::move(*l);
  local_->Parar();
  local_->Iniciar();
  EXPECT_EQ(error(), "");
  EXPECT_FALSE(local_->Listo());
  EXPECT_EQ(local_->maria(), nullptr);
  EXPECT_FALSE(prueba::puertoOcupado(puertoBD));
  EXPECT_TRUE(procesosDelLocal().empty());
}

}  // namespace
}  // namespace bv
