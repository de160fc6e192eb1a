// The front door under load, with real PHP workers: many clients at once on assets and
// pages, with and without workers being killed from outside. Each client keeps its
// connection alive and checks every answer it gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

#include "apoyo/temporal.h"
#include "apoyo/vigilante.h"
#include "base/escucha.h"
#include "local_pos/apoyo_local.h"
#include "local_pos/pool.h"
#include "local_pos/puerta.h"
#include "local_pos/red.h"

namespace bv {
namespace {

namespace asio = boost::asio;
namespace bh = boost::beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr const char* kRouter = R"php(<?php
$filas = '';
for ($i = 0; $i < 50; $i++) $filas .= "<li>Artículo $i</li>";
echo "<!doctype html><ul>$filas</ul><p>fin</p>";
)php";

// What the clients saw.
struct Cuenta {
  std::atomic<long> paginas{0};
  std::atomic<long> archivos{0};
  std::atomic<long> reiniciando{0};  // the 502 text
  std::atomic<long> otras{0};        // any other answer
  std::atomic<long> cortes{0};       // a connection lost without an answer
  std::mutex ejemplo_mu;
  std::string ejemplo;  // the first wrong answer, for the failure message
};

// Pids of the PHP processes on the pool's ports (php-cgi's children included), from the
// process table.
std::vector<pid_t> trabajadores(std::vector<int> puertos) {
  std::sort(puertos.begin(), puertos.end());
  puertos.erase(std::unique(puertos.begin(), puertos.end()), puertos.end());
  std::vector<pid_t> pids;
  for (const auto& proceso : prueba::procesosEnCurso()) {
    for (int p : puertos) {
      for (const char* como : {"-S", "-b"}) {
        if (proceso.orden.find(fmt::format("{} 127.0.0.1:{} ", como, p)) != std::string::npos) {
          pids.push_back(proceso.pid);
        }
      }
    }
  }
  return pids;
}

// With PHP's built-in servers (false) and with php-cgi (true).
class Carga : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(app_ / "local");
    std::filesystem::create_directories(app_ / "Dinamic/Assets/css");
    prueba::escribirArchivo(app_ / "local/router.php", kRouter);
    css_ = std::string(20 * 1024, 'c');
    prueba::escribirArchivo(app_ / "Dinamic/Assets/css/app.css", css_);
    OpcionesPool o;
    o.pausa = 200ms;
    o.registrar = [](const std::string&) {};
    o.puertoLibre = prueba::puertoDePrueba;
    o.fastcgi = GetParam();
    pool_ = std::make_unique<Pool>(3, GetParam() ? "php-cgi" : "php", "/nonexistent/php.ini",
                                   app_.Ruta(), std::vector<std::string>{"PATH=/usr/bin:/bin"}, o);
    pool_->Iniciar();
    Puerta p;
    p.app = app_.Ruta();
    p.instalado = [] { return true; };
    p.pool = pool_.get();
    auto e = Escucha::Reclamar("0");
    ASSERT_TRUE(e.ok());
    srv_ = servidorDePuerta(std::move(*e), std::move(p));
    hilo_ = std::jthread([this] { srv_->Servir(); });
  }
  void TearDown() override {
    srv_->Parar();
    hilo_ = {};
    srv_.reset();
    pool_.reset();
  }

  // `clientes` threads, each on one kept-alive connection (a new one after a close), asking
  // for the asset and a page in turn until `hasta`.
  void cargar(int clientes, std::chrono::steady_clock::time_point hasta, Cuenta& c) {
    std::vector<std::jthread> hilos;
    for (int i = 0; i < clientes; ++i) {
      hilos.emplace_back([this, i, hasta, &c] { cliente(i, hasta, c); });
    }
  }

  void cliente(int i, std::chrono::steady_clock::time_point hasta, Cuenta& c) {
    asio::io_context io;
    bool pagina = i % 2 == 0;
    while (std::chrono::steady_clock::now() < hasta) {
      tcp::socket s(io);
      boost::system::error_code ec;
      s.connect({asio::ip::address_v4::loopback(), srv_->Puerto()}, ec);
      if (ec) {
        ++c.cortes;
        std::this_thread::sleep_for(10ms);
        continue;
      }
      // Nothing in this test may take this long; a stuck server fails it instead of hanging it.
      timeval limite{20, 0};
      ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
      boost::beast::flat_buffer b;
      while (std::chrono::steady_clock::now() < hasta) {
        pagina = !pagina;
        const std::string peticion = std::string("GET ") +
                                     (pagina ? "/ventas" : "/Dinamic/Assets/css/app.css") +
                                     " HTTP/1.1\r\nHost: 192.168.1.50:8080\r\n\r\n";
        asio::write(s, asio::buffer(peticion), ec);
        bh::response<bh::string_body> r;
        if (!ec) bh::read(s, b, r, ec);
        if (ec) {
          ++c.cortes;
          break;
        }
        if (r.result_int() == 200 && pagina && r.body().ends_with("<p>fin</p>")) {
          ++c.paginas;
        } else if (r.result_int() == 200 && !pagina && r.body() == css_) {
          ++c.archivos;
        } else if (r.result_int() == 502 && r.body() == std::string(kTextoReiniciando) + "\n") {
          ++c.reiniciando;
        } else {
          ++c.otras;
          std::lock_guard l(c.ejemplo_mu);
          if (c.ejemplo.empty())
            c.ejemplo = std::to_string(r.result_int()) + " " + r.body().substr(0, 200);
        }
        if (!r.keep_alive()) break;
      }
    }
  }

  CarpetaPrivada app_ = prueba::carpetaTemporal();
  std::string css_;
  std::unique_ptr<Pool> pool_;
  std::shared_ptr<ServidorHttp> srv_;
  std::jthread hilo_;
};

// BV_CARGA_SEGUNDOS shortens it by hand; the suite runs the full minute.
std::chrono::seconds duracion() {
  const char* v = std::getenv("BV_CARGA_SEGUNDOS");
  return std::chrono::seconds(v ? std::atoi(v) : 60);
}

TEST_P(Carga, DoscientosClientesSinUnError) {
  Cuenta c;
  cargar(200, std::chrono::steady_clock::now() + duracion(), c);
  EXPECT_GT(c.paginas, 1000);
  EXPECT_GT(c.archivos, 1000);
  EXPECT_EQ(c.reiniciando, 0);
  EXPECT_EQ(c.otras, 0) << c.ejemplo;
  EXPECT_EQ(c.cortes, 0);
  std::printf("páginas %ld, archivos %ld\n", c.paginas.load(), c.archivos.load());
}

TEST_P(Carga, TodosLosTrabajadoresMuertosUnaYOtraVez) {
  Cuenta c;
  const auto hasta =
      std::chrono::steady_clock::now() + std::min(duracion(), std::chrono::seconds(20));
  std::jthread matador([&] {
    while (std::chrono::steady_clock::now() + 2s < hasta) {
      std::this_thread::sleep_for(2s);
      for (pid_t p : trabajadores(pool_->Puertos())) ::kill(p, SIGKILL);
    }
  });
  cargar(100, hasta, c);
  matador.join();
  // Every answer was a page, the asset or the restart text; nothing else, no connection cut.
  EXPECT_GT(c.paginas, 100);
  EXPECT_GT(c.archivos, 1000);
  EXPECT_GT(c.reiniciando, 0);
  EXPECT_EQ(c.otras, 0) << c.ejemplo;
  EXPECT_EQ(c.cortes, 0);
  // And the workers are back.
  bool vuelven = false;
  for (int i = 0; i < 50 && !vuelven; ++i) {
    std::this_thread::sleep_for(100ms);
    // Three built-in servers, or php-cgi and its three children.
    vuelven = trabajadores(pool_->Puertos()).size() == (GetParam() ? 4u : 3u);
  }
  EXPECT_TRUE(vuelven);
  std::printf("páginas %ld, archivos %ld, 502 %ld\n", c.paginas.load(), c.archivos.load(),
              c.reiniciando.load());
}

INSTANTIATE_TEST_SUITE_P(, Carga, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "Fastcgi" : "Integrado"; });

}  // namespace
}  // namespace bv
