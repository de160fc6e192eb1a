// Maria against the real MariaDB server and client of the demo package. While the server
// and its tools run, a watcher reads every /proc/*/cmdline: no password may show there, nor
// in agente.log.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include "apoyo/proceso.h"
#include "apoyo/vigilante.h"
#include "base/aleatorio.h"
#include "base/carpetas.h"
#include "base/diario.h"
#include "base/fichero.h"
#include "local_pos/apoyo_local.h"
#include "local_pos/mariadb.h"
#include "local_pos/red.h"

namespace bv {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sleeps cut to at most 25 ms, counted, with a hook to change the world between attempts.
// Some real time is kept: the attempts that wait for a starting server would otherwise all
// pass within milliseconds, before a loaded machine has the server listening.
class RelojDePrueba final : public Reloj {
 public:
  Monotono AhoraMonotono() const override { return std::chrono::steady_clock::now(); }
  Pared AhoraPared() const override { return std::chrono::system_clock::now(); }
  void Dormir(Duracion d) override {
    std::this_thread::sleep_for(std::min<Duracion>(d, std::chrono::milliseconds(25)));
    ++pausas;
    if (alDormir) alDormir(pausas);
  }
  std::atomic<int> pausas{0};
  std::function<void(int)> alDormir;
};

class VigilanteDeSecretos {
 public:
  explicit VigilanteDeSecretos(std::vector<std::string> secretos) : secretos_(std::move(secretos)) {
    hilo_ = std::thread([this] {
      while (!parar_) {
        mirar();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~VigilanteDeSecretos() {
    parar_ = true;
    hilo_.join();
  }
  int Vistos() const { return vistos_; }
  int Procesos() const { return procesos_; }
  std::string Hallazgo() const {
    std::lock_guard l(hallazgo_mu_);
    return hallazgo_;
  }

 private:
  void mirar() {
    for (const auto& p : prueba::procesosEnCurso()) {
      if (p.orden.find("mariadb") != std::string::npos) ++procesos_;
      for (const auto& s : secretos_) {
        if (p.orden.find(s) != std::string::npos) {
          ++vistos_;
          std::lock_guard l(hallazgo_mu_);
          hallazgo_ = p.orden;
        }
      }
    }
  }

  std::vector<std::string> secretos_;
  std::atomic<bool> parar_{false};
  std::atomic<int> vistos_{0};
  std::atomic<int> procesos_{0};
  mutable std::mutex hallazgo_mu_;
  std::string hallazgo_;
  std::thread hilo_;
};

class MariaReal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (prueba::paqueteDemo().empty()) GTEST_SKIP() << "sin BV_PAQUETE_DEMO";
    auto anexo = Fichero::Anexar(dir / "agente.log", 0600);
    ASSERT_TRUE(anexo);
    DiarioGlobal().Dirigir(std::move(*anexo));
  }
  void TearDown() override {
    DiarioGlobal().Dirigir(Fichero::ErrorEstandar());
    if (prueba::paqueteDemo().empty()) return;
    const std::string log = prueba::leerArchivo(dir / "agente.log");
    for (const auto& s : {claveRoot, claveBD}) EXPECT_EQ(log.find(s), std::string::npos) << log;
    // Every credentials file went away with its run.
    std::error_code ec;
    if (std::filesystem::exists(dir / "datos/credenciales", ec)) {
      EXPECT_TRUE(std::filesystem::is_empty(dir / "datos/credenciales"));
      EXPECT_EQ(prueba::permisos(dir / "datos/credenciales"), 0700);
    }
  }
  std::unique_ptr<Maria> nueva(const std::string& clave, TiemposMaria t = {}) {
    t.pausaSql = std::chrono::milliseconds(0);
    return std::make_unique<Maria>(prueba::paqueteDemo() + "/mariadb", datos, puerto, clave, reloj,
                                   t);
  }
  static pid_t pidDelServidor(const Maria& m) {
    return std::stoi(prueba::leerArchivo(m.Datos + "/mariadbd.pid"));
  }

  CarpetaPrivada dir = prueba::carpetaTemporal();
  std::string datos = dir / "datos/mariadb";
  // Below the system's range of outgoing ports (a client's connection could take one of
  // those before the server binds it), and spread, so parallel tests rarely meet.
  int puerto = puertoLibre(20000 + static_cast<int>(std::stoul(aleatorio(2), nullptr, 16) % 10000));
  std::string claveRoot = aleatorio(16);
  std::string claveBD = aleatorio(16);
  RelojDePrueba reloj;
};

TEST_F(MariaReal, PrimerArranqueSobreRestos_SegundoSinCrear_yParada) {
  VigilanteDeSecretos vigilante({claveRoot, claveBD});
  // What interrupted creations leave: an earlier build's data folder without mysql/, and a
  // folder made aside.
  ASSERT_TRUE(crearCarpetas(datos, 0700));
  prueba::escribirArchivo(datos + "/ibdata1", "restos");
  ASSERT_TRUE(crearCarpetas(datos + ".nueva/mysql", 0700));
  auto m = nueva(claveRoot);
  auto inicio = std::chrono::steady_clock::now();
  Hecho r = m->Iniciar();
  const auto primero = std::chrono::steady_clock::now() - inicio;
  ASSERT_TRUE(r) << r.error().Mensaje() << prueba::leerArchivo(datos + "/error.log");
  EXPECT_EQ(prueba::permisos(datos), 0700);
  EXPECT_FALSE(std::filesystem::exists(datos + ".nueva"));
  // The creation's own server stopped in order before its folder took its place.
  EXPECT_THAT(prueba::leerArchivo(datos + "/error.log"), HasSubstr("Shutdown complete"));
  // Root has its password now, for every host form: without one it is refused.
  EXPECT_TRUE(m->SQL("SELECT 1"));
  TiemposMaria pocos;
  pocos.intentosSql = 1;
  EXPECT_FALSE(nueva("", pocos)->SQL("SELECT 1"));
  // The application's database and user, as the start sequence makes them.
  ASSERT_TRUE(
      m->SQL("CREATE DATABASE IF NOT EXISTS fs_local CHARACTER SET utf8mb4 COLLATE "
             "utf8mb4_unicode_520_ci; "
             "CREATE USER IF NOT EXISTS 'fs'@'127.0.0.1' IDENTIFIED BY '" +
             claveBD + "'; GRANT ALL ON fs_local.* TO 'fs'@'127.0.0.1';"));
  const pid_t servidor = pidDelServidor(*m);
  inicio = std::chrono::steady_clock::now();
  m->Parar();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
  m.reset();
  EXPECT_NE(::kill(servidor, 0), 0);

  // Second start: no creation (a file of ours in the data folder survives) and no new
  // password, so a different one is refused.
  prueba::escribirArchivo(datos + "/marca", "sigue");
  m = nueva(claveRoot);
  inicio = std::chrono::steady_clock::now();
  r = m->Iniciar();
  const auto segundo = std::chrono::steady_clock::now() - inicio;
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(prueba::leerArchivo(datos + "/marca"), "sigue");
  m->Parar();
  m.reset();

  m = nueva(aleatorio(16));
  r = m->Iniciar();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Mensaje(), StartsWith("ERROR 1045 (28000): Access denied for user 'root'"));
  m->Parar();

  std::cout << "primer arranque "
            << std::chrono::duration_cast<std::chrono::milliseconds>(primero).count()
            << " ms, segundo "
            << std::chrono::duration_cast<std::chrono::milliseconds>(segundo).count() << " ms\n";
  EXPECT_GT(vigilante.Procesos(), 0) << "the watcher saw the tools run";
  EXPECT_EQ(vigilante.Vistos(), 0) << vigilante.Hallazgo();
}

TEST_F(MariaReal, FaltaUnGuionDelPaquete) {
  // A copy of the package's server folder without the help tables.
  const std::string base = dir / "mariadb";
  std::filesystem::create_directories(base + "/share");
  std::filesystem::create_directory_symlink(prueba::paqueteDemo() + "/mariadb/bin", base + "/bin");
  for (const auto& e :
       std::filesystem::directory_iterator(prueba::paqueteDemo() + "/mariadb/share")) {
    if (e.path().filename() != "fill_help_tables.sql") {
      std::filesystem::copy(e.path(), base + "/share/" + e.path().filename().string());
    }
  }
  Maria m(base, datos, puerto, claveRoot, reloj);
  const Hecho r = m.Iniciar();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(),
            "crear la base de datos: falta fill_help_tables.sql en el paquete");
  EXPECT_FALSE(std::filesystem::exists(datos));
  EXPECT_FALSE(std::filesystem::exists(datos + ".nueva"));
  m.Parar();  // never started: nothing to do
}

TEST_F(MariaReal, PuertoOcupadoSeDiceEnSeguida) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor ocupado(
      io, {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(puerto)});
  auto m = nueva(claveRoot);
  const Hecho r = m->Iniciar();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Mensaje(),
              StartsWith("MariaDB se ha cerrado al arrancar (estado de salida 1); mira " + datos +
                         ".nueva/error.log"));
  // Reported within the first attempts, not after the whole wait.
  EXPECT_LT(reloj.pausas, 40);
  // The failed creation stays aside for its log, and never in the data folder's place.
  EXPECT_THAT(prueba::leerArchivo(datos + ".nueva/error.log"), HasSubstr("Address already in use"));
  EXPECT_FALSE(std::filesystem::exists(datos));
}

TEST_F(MariaReal, SentenciasConReintentos_eImportacion) {
  VigilanteDeSecretos vigilante({claveRoot});
  auto m = nueva(claveRoot);
  ASSERT_TRUE(m->Iniciar());
  ASSERT_TRUE(m->SQL("CREATE DATABASE fs_local;"));

  // Fails twice (no table yet); the table appears during the second pause.
  Maria otra(m->Base, m->Datos, m->Puerto, m->Clave, reloj, [] {
    TiemposMaria t;
    t.pausaSql = std::chrono::milliseconds(0);
    return t;
  }());
  reloj.pausas = 0;
  reloj.alDormir = [&](int n) {
    if (n == 2) {
      EXPECT_TRUE(m->SQL("CREATE TABLE fs_local.t (n INT); INSERT INTO fs_local.t VALUES (7);"));
    }
  };
  EXPECT_TRUE(otra.SQL("SELECT n FROM fs_local.t;"));
  EXPECT_EQ(reloj.pausas, 2);
  reloj.alDormir = nullptr;

  // Always failing: 20 runs, and the client's own message rather than its echo of the query.
  reloj.pausas = 0;
  Hecho r = otra.SQL("SELECT 1;\nSELEC mal;");
  ASSERT_FALSE(r);
  EXPECT_EQ(reloj.pausas, 19);
  EXPECT_THAT(r.error().Mensaje(),
              StartsWith("ERROR 1064 (42000) at line 2: You have an error in your SQL syntax"));

  // An import that fails prints five lines; the error keeps the last three.
  prueba::escribirArchivo(
      dir / "volcado.sql",
      "INSERT INTO t VALUES (1);\nSELECT 'uno' AS a;\nINSERT INTO no_hay VALUES (2);\n");
  r = m->Importar("fs_local", dir / "volcado.sql");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Mensaje(),
              ::testing::EndsWith(
                  " · ERROR 1146 (42S02) at line 3: Table 'fs_local.no_hay' doesn't exist"));
  EXPECT_EQ(std::count(r.error().Mensaje().begin(), r.error().Mensaje().end(), '\n'), 0);
  r = m->Importar("fs_local", dir / "no-existe.sql");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Mensaje(), HasSubstr("no-existe.sql"));
  prueba::escribirArchivo(dir / "bueno.sql",
                          "CREATE TABLE u (s TEXT); INSERT INTO u VALUES ('ñ');\n");
  EXPECT_TRUE(m->Importar("fs_local", dir / "bueno.sql"));
  m->Parar();
  EXPECT_EQ(vigilante.Vistos(), 0) << vigilante.Hallazgo();
}

// Data folders an earlier build left half-made, created in place and cut: made whole unless
// they may hold something of the shop's.
TEST_F(MariaReal, CarpetasAMediasDeAntesSeArreglanSinTocarLaTienda) {
  // Root without a password: the cut came right after the new server first answered.
  {
    auto sinClave = nueva("");
    ASSERT_TRUE(sinClave->Iniciar());
    ASSERT_TRUE(
        sinClave->SQL("CREATE DATABASE fs_local; CREATE TABLE fs_local.t (n INT); INSERT INTO "
                      "fs_local.t VALUES (7);"));
    sinClave->Parar();
  }
  auto m = nueva(claveRoot);
  Hecho r = m->Iniciar();
  ASSERT_TRUE(r) << r.error().Mensaje();
  // Given its password; the data stayed.
  EXPECT_TRUE(m->SQL("SELECT n FROM fs_local.t;"));
  TiemposMaria uno;
  uno.intentosSql = 1;
  EXPECT_FALSE(nueva("", uno)->SQL("SELECT 1"));
  m->Parar();
  m.reset();

  // A server that cannot start (the bootstrap was cut: mysql/ holds no tables yet). With a
  // database of the shop's beside it, nothing is removed and the failure stands.
  std::filesystem::remove_all(datos);
  ASSERT_TRUE(crearCarpetas(datos + "/mysql", 0700));
  ASSERT_TRUE(crearCarpetas(datos + "/fs_local", 0700));
  prueba::escribirArchivo(datos + "/fs_local/db.opt", "de la tienda");
  m = nueva(claveRoot);
  r = m->Iniciar();
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Mensaje(), StartsWith("MariaDB se ha cerrado al arrancar"));
  m->Parar();
  m.reset();
  EXPECT_EQ(prueba::leerArchivo(datos + "/fs_local/db.opt"), "de la tienda");

  // Without it, the folder is created afresh.
  std::filesystem::remove_all(datos + "/fs_local");
  m = nueva(claveRoot);
  r = m->Iniciar();
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_TRUE(m->SQL("CREATE DATABASE fs_local;"));
  m->Parar();
}

TEST_F(MariaReal, PararUnServidorQueNoAtiendeLoMata) {
  TiemposMaria t;
  t.parada = std::chrono::milliseconds(800);
  auto m = nueva(claveRoot, t);
  ASSERT_TRUE(m->Iniciar());
  const pid_t servidor = pidDelServidor(*m);
  ASSERT_EQ(::kill(servidor, SIGSTOP), 0);
  const auto inicio = std::chrono::steady_clock::now();
  m->Parar();
  const auto duracion = std::chrono::steady_clock::now() - inicio;
  EXPECT_GE(duracion, std::chrono::milliseconds(700));
  EXPECT_LT(duracion, std::chrono::seconds(5));
  m.reset();
  EXPECT_NE(::kill(servidor, 0), 0);
}

}  // namespace
}  // namespace bv
