// The forward from a handler thread against a real backend on loopback: an answer that gives
// its length, and forwards from threads that end, as the front door's idle handler threads
// do (with mingw-w64's runtime, whatever a thread kept in thread_local objects was destroyed
// after its storage was freed, and such a thread took the program down as it ended).
#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/apoyo_intercambio.h"
#include "http/proxy_inverso.h"

namespace bv {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A backend on loopback that answers every request with "ok" and closes.
class Backend {
 public:
  Backend() : aceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    hilo_ = std::thread([this] {
      for (;;) {
        tcp::socket s(io_);
        boost::system::error_code ec;
        aceptor_.accept(s, ec);
        if (ec || fin_) return;
        asio::streambuf entrada;
        asio::read_until(s, entrada, "\r\n\r\n", ec);
        static constexpr char kRespuesta[] =
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        asio::write(s, asio::buffer(kRespuesta, sizeof kRespuesta - 1), ec);
      }
    });
  }
  ~Backend() {
    fin_ = true;
    // The accept that waits ends on this connection.
    tcp::socket s(io_);
    boost::system::error_code ec;
    s.connect(aceptor_.local_endpoint(), ec);
    hilo_.join();
  }
  unsigned short Puerto() const { return aceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  tcp::acceptor aceptor_;
  std::atomic<bool> fin_{false};
  std::thread hilo_;
};

TEST(Reenvio, UnaRespuestaConSuLongitudLlegaEntera) {
  Backend backend;
  prueba::IntercambioFalso x("127.0.0.1:50000", http::verb::get, "/Tpv");
  EXPECT_EQ(reenviar(x, backend.Puerto(), "sin backend"), ResultadoProxy::Completo);
  EXPECT_EQ(x.Respuesta().result(), http::status::ok);
  EXPECT_EQ(x.Respuesta().body(), "ok");
}

TEST(Reenvio, DesdeHilosQueTerminan) {
  Backend backend;
  std::atomic<int> bien{0};
  constexpr int kHilos = 200;
  for (int ronda = 0; ronda < kHilos / 8; ++ronda) {
    std::vector<std::thread> hilos;
    for (int i = 0; i < 8; ++i) {
      hilos.emplace_back([&] {
        prueba::IntercambioFalso x("127.0.0.1:50000", http::verb::get, "/Tpv");
        const ResultadoProxy r = reenviar(x, backend.Puerto(), "sin backend");
        if (r == ResultadoProxy::Completo && x.Respuesta().result() == http::status::ok &&
            x.Respuesta().body() == "ok") {
          ++bien;
        } else {
          ADD_FAILURE() << static_cast<int>(r) << " " << x.Respuesta().result_int() << " "
                        << x.Respuesta().body();
        }
      });
    }
    // The heap keeps moving while the threads end, as the program's does.
    std::vector<std::unique_ptr<char[]>> ruido;
    for (int j = 0; j < 400; ++j) ruido.emplace_back(new char[64 + j % 512]);
    for (auto& h : hilos) h.join();
  }
  EXPECT_EQ(bien.load(), kHilos);
}

}  // namespace
}  // namespace bv
