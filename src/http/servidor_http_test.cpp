/*
 * Runs a real server on a loopback port and drives it with hand-written request bytes over
 * blocking sockets, so malformed and unfinished input can be sent as well as good requests. Each
 * test starts the server through the fixture, which gives the blocking `Servir` a thread of its
 * own, and then acts as one or more clients.
 */
#include "http/servidor_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <condition_variable>
#include <thread>

namespace bv {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

class Servidor : public testing::Test {
 protected:
  void arrancar(Manejador m, ServidorHttp::Opciones o = {}) {
    auto e = Escucha::Reclamar("0");
    ASSERT_TRUE(e);
    srv_ = std::make_unique<ServidorHttp>(std::move(*e), std::move(m), o);
    hilo_ = std::thread([this] { srv_->Servir(); });
  }
  void TearDown() override {
    // `Parar` has to come before the join, because `Servir` does not return until then. When
    // `arrancar` stopped at its assertion, `srv_` is null and `hilo_` was never started, hence
    // both checks.
    if (srv_) srv_->Parar();
    if (hilo_.joinable()) hilo_.join();
  }
  tcp::socket conectar() {
    tcp::socket s(ctx_);
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), srv_->Puerto()));
    return s;
  }
  // Sends raw bytes and reads one whole answer.
  static http::response<http::string_body> intercambio(tcp::socket& s, const std::string& bytes) {
    asio::write(s, asio::buffer(bytes));
    // The buffer lasts for one call, so bytes read past the answer would be lost; callers send one
    // request and wait for its answer before the next.
    boost::beast::flat_buffer b;
    http::response<http::string_body> r;
    boost::system::error_code ec;
    http::read(s, b, r, ec);
    return r;
  }

  asio::io_context ctx_;
  std::unique_ptr<ServidorHttp> srv_;
  std::thread hilo_;
};

RespuestaSaliente eco(const PeticionEntrante& p) {
  return respuesta(p, http::status::ok, "text/plain", std::string(p.target()) + "|" + p.body());
}

TEST_F(Servidor, MantieneLaConexion) {
  arrancar(eco);
  auto s = conectar();
  auto r1 = intercambio(s, "GET /uno HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(r1.body(), "/uno|");
  auto r2 = intercambio(s, "POST /dos HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_EQ(r2.body(), "/dos|abc");
  EXPECT_TRUE(r2.keep_alive());
}

TEST_F(Servidor, SinTopeDeConexionesLentas) {
  // 64 requests blocked in the handler at once must all be in the handler together.
  std::mutex mu;
  std::condition_variable cv;
  int dentro = 0;
  bool soltar = false;
  arrancar([&](const PeticionEntrante& p) {
    std::unique_lock l(mu);
    ++dentro;
    cv.notify_all();
    // Waiting releases `mu`, which lets the other handlers in. None leaves before `soltar`, so
    // `dentro` reaches 64 only if all are inside together.
    cv.wait(l, [&] { return soltar; });
    return eco(p);
  });
  constexpr int kN = 64;
  std::vector<std::thread> clientes;
  std::atomic<int> bien{0};
  for (int i = 0; i < kN; ++i) {
    clientes.emplace_back([&] {
      asio::io_context ctx;
      tcp::socket s(ctx);
      s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), srv_->Puerto()));
      if (intercambio(s, "GET /lento HTTP/1.1\r\nHost: x\r\n\r\n").body() == "/lento|") ++bien;
    });
  }
  {
    std::unique_lock l(mu);
    // An expectation, not an assertion: after a time-out the test must still set `soltar` and join
    // the clients, or destroying their joinable threads would end the process.
    EXPECT_TRUE(cv.wait_for(l, 10s, [&] { return dentro == kN; })) << dentro;
    soltar = true;
    cv.notify_all();
  }
  for (auto& c : clientes) c.join();
  EXPECT_EQ(bien, kN);
}

TEST_F(Servidor, EntradaMalaNoRompeNada) {
  arrancar(eco, ServidorHttp::Opciones{1024});
  struct Caso {
    std::string bytes;
    unsigned estado;
  };
  // With the limit at 1024, the declared 2000 bytes give 413; "zz" fails as a chunk size because
  // it is not hexadecimal.
  const Caso casos[] = {
      {"BASURA\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n" + std::string(70000, 'A') + ": b\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'x'), 413},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
  };
  for (const auto& c : casos) {
    auto s = conectar();
    auto r = intercambio(s, c.bytes);
    EXPECT_EQ(r.result_int(), c.estado) << c.bytes.substr(0, 40);
    EXPECT_FALSE(r.keep_alive());
  }
  // A request cut short and abandoned, then a good one: the server is still there.
  {
    // Leaving the scope closes the socket with 2 of the 10 promised bytes sent.
    auto s = conectar();
    asio::write(s, asio::buffer(std::string("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab")));
  }
  auto s = conectar();
  EXPECT_EQ(intercambio(s, "GET /sigue HTTP/1.1\r\nHost: x\r\n\r\n").body(), "/sigue|");
}

TEST_F(Servidor, PararCierraLasConexionesAbiertas) {
  arrancar(eco);
  auto quieta = conectar();  // connected, never sends anything
  auto otra = conectar();
  EXPECT_EQ(intercambio(otra, "GET / HTTP/1.1\r\nHost: x\r\n\r\n").result_int(), 200u);
  const auto inicio = std::chrono::steady_clock::now();
  srv_->Parar();
  // Joined inside the timed span, so the measure includes the return of `Servir`; `TearDown` then
  // calls `Parar` again and skips the join.
  hilo_.join();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
}

}  // namespace
}  // namespace bv
