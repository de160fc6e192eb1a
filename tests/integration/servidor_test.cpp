// The status server inside the real program, where the process is the thing at stake:
// idle connections under tight limits (rows 2 and 3 of the attacks on the status server)
// and the listening port leaking into the browser it opens (row 12).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <thread>

#include "apoyo/http_prueba.h"
#include "apoyo/proceso.h"
#include "apoyo/temporal.h"

// Whether the programs under test carry AddressSanitizer: gcc says so with a macro, clang
// only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define BV_CON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BV_CON_ASAN 1
#endif
#endif

namespace bv {
namespace {

using namespace std::chrono_literals;
using Entorno = std::map<std::string, std::optional<std::string>>;
namespace asio = boost::asio;

class ServidorDelPrograma : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "bin");
    puerto_ = prueba::puertoLibre();
  }
  Entorno entorno() const {
    return {{"LOCALAPPDATA", dir_.Ruta()},
            {"HOME", dir_.Ruta()},
            {"BV_PUERTO", std::to_string(puerto_)},
            {"BV_NO_INSTALAR", "1"},
            {"BV_MODO", std::nullopt},
            {"BV_IMPRESORA_ARCHIVO", dir_ / "tickets.bin"},
            {"PATH", (dir_ / "bin") + ":/usr/bin:/bin"}};
  }
  bool sirve() const {
    return prueba::esperarA([&] { return prueba::puertoOcupado(puerto_); }, 10s);
  }
  int hilos(pid_t pid) const {
    int n = 0;
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      (void)e;
      ++n;
    }
    return n;
  }
  unsigned pagina() const {
    return prueba::pedirHttp(static_cast<unsigned short>(puerto_), "GET", "/",
                             {{"Host", "127.0.0.1:" + std::to_string(puerto_)}})
        .result_int();
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  int puerto_ = 0;
};

// Idle connections cost no thread each; with the descriptors used up the server neither
// spins nor dies, and it serves again once they are released.
TEST_F(ServidorDelPrograma, ConexionesOciosasConLimitesEstrechos) {
  const std::string prlimit = "/usr/bin/prlimit";
  if (!std::filesystem::exists(prlimit)) GTEST_SKIP() << "falta prlimit (util-linux)";
  std::vector<std::string> args{"--nofile=64"};
#if !defined(BV_CON_ASAN)
  args.push_back("--as=734003200");  // 700 MB of address space (the sanitizers need far more)
#endif
  args.insert(args.end(), {"--", BV_RUTA_IMPRESION, "--segundo-plano"});
  prueba::Proceso p(prlimit, args, entorno());
  ASSERT_TRUE(sirve());
  const int antes = hilos(p.Pid());

  asio::io_context ctx;
  std::vector<asio::ip::tcp::socket> ociosas;
  const asio::ip::tcp::endpoint destino(asio::ip::address_v4::loopback(),
                                        static_cast<unsigned short>(puerto_));
  for (int i = 0; i < 300; ++i) {
    ociosas.emplace_back(ctx);
    boost::system::error_code ec;
    ociosas.back().connect(destino, ec);  // past the backlog a connect may fail; that is fine
  }
  std::this_thread::sleep_for(500ms);
  const auto cpu = p.TiempoCpu();
  std::this_thread::sleep_for(2s);
  EXPECT_LT(p.TiempoCpu() - cpu, 500ms) << "the accept loop spins";
  EXPECT_LE(hilos(p.Pid()), antes + 2);
  EXPECT_FALSE(p.Esperar(0ms).has_value()) << "the program died";

  ociosas.clear();
  EXPECT_TRUE(prueba::esperarA([&] { return pagina() == 200u; }, 10s));
  EXPECT_FALSE(p.Esperar(0ms).has_value());
}

// The browser the program opens outlives it: it must hold nothing of ours (only its three
// standard streams), so that killing the program frees the port for the next start.
TEST_F(ServidorDelPrograma, ElNavegadorNoSeQuedaConElPuerto) {
  const std::string pid = dir_ / "navegador.pid";
  prueba::escribirArchivo(dir_ / "bin/xdg-open", "#!/bin/sh\necho $$ > \"" + pid + ".tmp\"\nmv \"" +
                                                     pid + ".tmp\" \"" + pid +
                                                     "\"\nexec sleep 60\n");
  ::chmod((dir_ / "bin/xdg-open").c_str(), 0755);
  auto programa =
      std::make_unique<prueba::Proceso>(BV_RUTA_IMPRESION, std::vector<std::string>{}, entorno());
  ASSERT_TRUE(sirve());
  // Some requests first, so that accepted sockets exist too.
  EXPECT_EQ(pagina(), 200u);
  ASSERT_TRUE(prueba::esperarA([&] { return std::filesystem::exists(pid); }, 10s));
  const pid_t navegador = std::stoi(prueba::leerArchivo(pid));
  struct Limpieza {
    pid_t p;
    ~Limpieza() { ::kill(p, SIGKILL); }
  } limpieza{navegador};
  // The pid is written before the shell execs; until then the shell holds its script open (fd 10
  // for dash, close-on-exec), which is the shell's and not ours. After the exec, sleep itself opens
  // and closes its libraries and locale files for a moment: a descriptor of ours would stay, so the
  // list is read until it settles and the last reading is what is judged.
  const std::string comm = "/proc/" + std::to_string(navegador) + "/comm";
  ASSERT_TRUE(prueba::esperarA([&] { return prueba::leerArchivo(comm) == "sleep\n"; }, 10s));
  const std::string fds = "/proc/" + std::to_string(navegador) + "/fd";
  auto leer = [&] {
    std::vector<std::string> d;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
      std::error_code ec2;
      d.push_back(e.path().filename().string() + " -> " +
                  std::filesystem::read_symlink(e.path(), ec2).string());
    }
    std::sort(d.begin(), d.end());
    return d;
  };
  std::vector<std::string> descriptores;
  prueba::esperarA(
      [&] {
        descriptores = leer();
        return descriptores.size() == 3;
      },
      5s);
  ASSERT_EQ(descriptores.size(), 3u) << ::testing::PrintToString(descriptores);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(descriptores[i].substr(0, 2), std::to_string(i) + " ");

  programa->Senal(SIGKILL);
  ASSERT_TRUE(programa->Esperar(5s).has_value());
  programa.reset();
  EXPECT_EQ(::kill(navegador, 0), 0) << "the fake browser should still run";
  EXPECT_FALSE(prueba::puertoOcupado(puerto_));

  // And the next start serves instead of taking itself for a second copy.
  prueba::Proceso otra(BV_RUTA_IMPRESION, {"--segundo-plano"}, entorno());
  ASSERT_TRUE(sirve());
  EXPECT_EQ(pagina(), 200u);
  EXPECT_FALSE(otra.Esperar(500ms).has_value());
}

}  // namespace
}  // namespace bv
