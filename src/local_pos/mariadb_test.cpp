/*
 * Checks the database wrapper without a real database server. The first tests cover plain
 * functions and paths: the line taken from the client's error output, and whether a data folder
 * holds anything of the shop's. The fixture then supplies shell scripts as the package's programs
 * and a thread that answers on the port, so a start and a stop go through real processes and a
 * real socket. Its one test measures the length of the whole stop and then probes the server's
 * process.
 */
#include "local_pos/mariadb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "apoyo/temporal.h"
#include "base/reloj.h"

namespace bv {
namespace {

TEST(SalidaDeHerramientas, LineaDeErrorSaltaElEcoDeLaSentencia) {
  // What the client prints for a failed statement read from standard input.
  EXPECT_EQ(lineaDeError("--------------\nSELEC mal\n--------------\n\n"
                         "ERROR 1064 (42000) at line 1: You have an error\n"),
            "ERROR 1064 (42000) at line 1: You have an error");
  // The empty first line is skipped, and only the first line with text comes back.
  EXPECT_EQ(lineaDeError("\nmariadb: Can't connect\nmás\n"), "mariadb: Can't connect");
}

TEST(MariaSinServidor, PararSinArrancarNoHaceNada_yRutas) {
  Maria m("/paquete/mariadb", "/raiz/datos/mariadb", 33060, "clave");
  m.Parar();
  EXPECT_EQ(m.bin("mariadbd"), "/paquete/mariadb/bin/mariadbd");
  EXPECT_EQ(m.registroDeErrores(), "/raiz/datos/mariadb/error.log");
}

TEST(DatosDeLaTienda, SoloLasBasesDelServidorNoSonDeLaTienda) {
  struct Caso {
    std::vector<std::string> carpetas;
    std::vector<std::string> archivos;
    bool deLaTienda;
  };
  const Caso casos[] = {
      {{}, {}, false},
      {{"mysql", "performance_schema", "sys", "test"},
       {"ibdata1", "aria_log.00000001", "error.log"},
       false},
      {{"mysql", "fs_local"}, {"ibdata1"}, true},
      // A database of a name we do not know could be the shop's all the same.
      {{"mysql", "otra"}, {}, true},
      {{"#sql-temporal"}, {}, true},
  };
  // A fresh folder for each case, so what one case creates cannot count in the next.
  for (const auto& c : casos) {
    CarpetaPrivada dir = prueba::carpetaTemporal();
    for (const auto& n : c.carpetas) std::filesystem::create_directory(dir / n);
    for (const auto& n : c.archivos) prueba::escribirArchivo(dir / n, "x");
    EXPECT_EQ(tieneDatosDeLaTienda(dir.Ruta()), c.deLaTienda)
        << ::testing::PrintToString(c.carpetas);
  }
  // A folder that cannot be read may hold anything.
  EXPECT_TRUE(tieneDatosDeLaTienda("/no/existe/mariadb"));
}

// A stand-in server: its programs are shell scripts, and this test greets on its port the way
// the server speaks first.
class MariaDeMentira : public ::testing::Test {
 protected:
  void SetUp() override {
    escucha_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port asked for is 0 and the system picks a free one; getsockname below reads
    // back which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(escucha_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(escucha_, 16), 0);
    socklen_t largo = sizeof a;
    ::getsockname(escucha_, reinterpret_cast<sockaddr*>(&a), &largo);
    puerto_ = ntohs(a.sin_port);
    saludador_ = std::thread([this] {
      for (;;) {
        // Close-on-exec, so that the scripts started meanwhile do not inherit the connection and
        // keep it open after the close here. Once TearDown shuts the listening socket down,
        // accept4 fails and the thread ends.
        const int c = ::accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        (void)!::write(c, "J", 1);
        ::close(c);
      }
    });
    std::filesystem::create_directories(dir / "datos/mariadb/mysql");
    // The shell writes its own process number and exec keeps that number, so the file names the
    // very process that has to be killed.
    herramienta("mariadbd", "echo $$ > " + dir / "datos/mariadb/mariadbd.pid" + "\nexec sleep 60");
    // It reads all its input before it succeeds, so whoever writes the statements does not meet a
    // closed pipe.
    herramienta("mariadb", "cat >/dev/null\nexit 0");
  }
  void TearDown() override {
    ::shutdown(escucha_, SHUT_RDWR);
    if (saludador_.joinable()) saludador_.join();
    ::close(escucha_);
  }
  void herramienta(const std::string& nombre, const std::string& cuerpo) {
    std::filesystem::create_directories(dir / "mariadb/bin");
    prueba::escribirArchivo(dir / ("mariadb/bin/" + nombre), "#!/bin/sh\n" + cuerpo + "\n");
    std::filesystem::permissions(dir / ("mariadb/bin/" + nombre), std::filesystem::perms(0755));
  }

  CarpetaPrivada dir = prueba::carpetaTemporal();
  int escucha_ = -1;
  int puerto_ = 0;
  std::thread saludador_;
};

TEST_F(MariaDeMentira, LaParadaEntera_NoSoloCadaPaso_CabeEnSuPlazo) {
  using std::chrono::milliseconds;
  struct Caso {
    const char* admin;    // the administration tool's shutdown
    milliseconds maximo;  // the whole stop
  };
  // The server itself never ends: only the kill does. The shutdown is accepted late, or
  // never comes back, or is refused at once.
  const Caso casos[] = {
      {"cat >/dev/null\nsleep 0.7\nexit 0", milliseconds(1300)},
      {"exec sleep 30", milliseconds(1300)},
      {"exit 1", milliseconds(400)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.admin);
    herramienta("mariadb-admin", c.admin);
    TiemposMaria t;
    t.parada = std::chrono::seconds(1);
    t.pausaArranque = milliseconds(10);
    t.pausaSql = milliseconds(0);
    auto m = std::make_unique<Maria>(dir / "mariadb", dir / "datos/mariadb", puerto_, "clave",
                                     RelojReal(), t);
    const Hecho r = m->Iniciar();
    ASSERT_TRUE(r) << r.error().Mensaje();
    const pid_t servidor = std::stoi(prueba::leerArchivo(dir / "datos/mariadb/mariadbd.pid"));
    const auto inicio = std::chrono::steady_clock::now();
    m->Parar();
    const auto duracion = std::chrono::steady_clock::now() - inicio;
    EXPECT_LE(duracion, c.maximo) << std::chrono::duration_cast<milliseconds>(duracion).count()
                                  << " ms";
    m.reset();
    // Signal 0 delivers nothing and only asks whether the process exists. An ended child that
    // nobody has waited for still exists, so this also requires the server to have been reaped.
    EXPECT_NE(::kill(servidor, 0), 0) << "the server was killed";
  }
}

}  // namespace
}  // namespace bv
