// Load on the status server: 2,000 clients connect and then say nothing (half of them after
// half a request line), while the POS keeps queueing tickets. The agent starts with the
// 1,024 descriptors a Linux session gives. Every ticket comes out of the
// printer in order and the status page keeps answering in milliseconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <vector>

#include "apoyo/http_prueba.h"
#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "cola_demo.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

constexpr int kOciosos = 2000;
constexpr int kTickets = 60;

int conectar(int puerto) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(puerto));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

TEST(CargaEstado, DosMilClientesOciososMientrasSeImprime) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  auto c = ColaDemo::Nueva("0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(c);
  ColaDemo& cola = **c;
  std::filesystem::create_directories(dir / "Brevanto");
  prueba::escribirArchivo(dir / "Brevanto/config.json",
                          "{\"url\": \"" + cola.Url() + "\", \"token\": \"" + cola.Token() + "\"}");
  const int puerto = prueba::puertoLibre();
  // The agent starts with Linux's usual soft limit of 1,024 descriptors, as from a desktop
  // session, and must raise its own; this process holds a descriptor per client too. (Set after the
  // demo queue is made: its server raises our own limit.)
  rlimit lim{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
  if (lim.rlim_max < kOciosos + 1000)
    GTEST_SKIP() << "the hard descriptor limit is " << lim.rlim_max;
  const rlimit nuestro = lim;
  lim.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);

  prueba::Proceso agente(BV_RUTA_IMPRESION, {"--segundo-plano"},
                         {{"LOCALAPPDATA", dir.Ruta()},
                          {"HOME", dir.Ruta()},
                          {"BV_PUERTO", std::to_string(puerto)},
                          {"BV_NO_INSTALAR", "1"},
                          {"BV_CONFIG", std::nullopt},
                          {"HTTP_PROXY", std::nullopt},
                          {"BV_IMPRESORA_ARCHIVO", dir / "tickets.bin"}});
  lim.rlim_cur = std::min<rlim_t>(nuestro.rlim_max, 8192);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
  const auto estado = [&] {
    return prueba::pedirHttp(
               static_cast<unsigned short>(puerto), "GET", "/",
               {{"Host", "127.0.0.1:" + std::to_string(puerto)}, {"Connection", "close"}})
        .result_int();
  };
  ASSERT_TRUE(prueba::esperarA([&] { return prueba::puertoOcupado(puerto); }, 10s));

  std::vector<int> ociosos;
  ociosos.reserve(kOciosos);
  for (int i = 0; i < kOciosos; ++i) {
    const int s = conectar(puerto);
    ASSERT_GE(s, 0) << "client " << i;
    if (i % 2 == 1) (void)!::write(s, "GET / HT", 8);
    ociosos.push_back(s);
  }

  // Tickets queued one every 50 ms while the page is asked for in between.
  std::string esperado;
  std::vector<double> ms;
  for (int t = 0; t < kTickets; ++t) {
    const std::string ticket =
        ticketDeMuestra(t) + std::string(200, static_cast<char>('a' + t % 26));
    cola.Encolar("Barra", "", ticket);
    esperado += ticket;
    const auto inicio = Reloj::now();
    EXPECT_EQ(estado(), 200);
    ms.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count());
    std::this_thread::sleep_for(50ms);
  }
  const auto hechos = [&] {
    size_t n = 0;
    for (const auto& p : cola.Peticiones()) n += p.Consulta("action") == "print-done";
    return n;
  };
  EXPECT_TRUE(prueba::esperarA([&] { return hechos() == kTickets; }, 20s))
      << hechos() << " printed";
  EXPECT_EQ(prueba::leerArchivo(dir / "tickets.bin"), esperado);

  // The idle clients are still held (none was dropped to make room), and the agent lives.
  int vivos = 0;
  for (int s : ociosos) {
    char b;
    const ssize_t n = ::recv(s, &b, 1, MSG_DONTWAIT);
    vivos += n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  for (int s : ociosos) ::close(s);
  EXPECT_FALSE(agente.Esperar(0ms).has_value()) << "the agent ended";

  std::sort(ms.begin(), ms.end());
  std::cout << kOciosos << " clientes ociosos (" << vivos << " aún abiertos al final), " << kTickets
            << " tickets impresos: página de estado mediana " << ms[ms.size() / 2] << " ms, p95 "
            << ms[ms.size() * 95 / 100] << " ms, máximo " << ms.back() << " ms\n";
  EXPECT_EQ(vivos, kOciosos);
  // Limits with room for a loaded machine and the sanitizer build.
  EXPECT_LT(ms[ms.size() / 2], 50.0);
  EXPECT_LT(ms[ms.size() * 95 / 100], 250.0);
  EXPECT_LT(ms.back(), 2000.0);
}

}  // namespace
}  // namespace bv
