// The FastCGI forward against Debian's php-cgi behind a real server: the handler starts the
// forward on a strand of its own and hands the answer over as the door would, and a real
// client reads what comes: a page with its length and PHP's STDERR to the caller, a redirect
// that sets cookies, a page of 500 kB in chunks, and a child killed halfway through its
// answer, which the client sees cut. The forward from a handler thread (proxy_fastcgi.h)
// against the same responder: bodies with and without a length, a long answer, a backend
// that is gone.
#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "base/cerrojo.h"
#include "http/apoyo_respuesta.h"
#include "http/php_cgi_real.h"
#include "http/proxy_fastcgi.h"
#include "http/reenvio_fastcgi.h"

namespace bv {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using prueba::PhpCgi;

class ReenvioFastcgiReal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(php_.Listo()) << "php-cgi did not start";
    hiloForward_ = std::thread([this] { io_.run(); });
    auto e = Escucha::Reclamar("0");
    ASSERT_TRUE(e);
    srv_ = std::make_unique<ServidorHttp>(std::move(*e), [this](Intercambio& x) { reenviar(x); });
    hiloServidor_ = std::thread([this] { srv_->Servir(); });
  }
  void TearDown() override {
    if (srv_) srv_->Parar();
    if (hiloServidor_.joinable()) hiloServidor_.join();
    trabajo_.reset();
    hiloForward_.join();
  }

  // What the door will do from a connection's strand, here from the handler; or, with
  // bloqueante_, what it does from a handler thread.
  void reenviar(Intercambio& x) {
    if (bloqueante_) {
      const ResultadoProxy r = reenviarFastcgi(
          x,
          static_cast<unsigned short>(puertoBloqueante_ != 0 ? puertoBloqueante_ : php_.Puerto()),
          "PHP no responde", aplicacion_);
      Llave l(notas_mu_);
      resultados_.push_back(r);
      return;
    }
    auto r = std::make_shared<ReenvioFastcgi>(
        io_.get_executor(), Reenvio{static_cast<unsigned short>(php_.Puerto()),
                                    "PHP no responde",
                                    {},
                                    [this] { ++devueltos_; },
                                    std::make_shared<const AplicacionFastcgi>(
                                        AplicacionFastcgi{php_.raiz(), "/index.php",
                                                          [this](std::string_view l) {
                                                            Llave llave(notas_mu_);
                                                            lineas_.emplace_back(l);
                                                          },
                                                          ""})});
    std::promise<void> listo;
    asio::post(io_,
               [&] { r->Iniciar(x.Peticion(), x.Cliente(), [&](bool) { listo.set_value(); }); });
    listo.get_future().wait();
    const ResultadoProxy resultado = r->Entregar(x);
    Llave l(notas_mu_);
    resultados_.push_back(resultado);
  }

  tcp::socket conectar() {
    tcp::socket s(cliente_);
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), srv_->Puerto()));
    return s;
  }
  std::string pedido(const std::string& objetivo) {
    return fmt::format("GET {} HTTP/1.1\r\nHost: tpv.local\r\n\r\n", objetivo);
  }
  // One whole answer, or an error when the connection ended before it did.
  static Resultado<http::response<http::string_body>> leer(tcp::socket& s) {
    http::response_parser<http::string_body> lector;
    lector.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::beast::flat_buffer b;
    boost::system::error_code ec;
    http::read(s, b, lector, ec);
    if (ec) return Error(ec.message());
    return lector.release();
  }
  std::vector<std::string> lineas() {
    Llave l(notas_mu_);
    return lineas_;
  }
  // The handlers' results, once there are n (each comes a moment after its answer).
  std::vector<ResultadoProxy> resultados(std::size_t n) {
    (void)prueba::esperarA(
        [&] {
          Llave l(notas_mu_);
          return resultados_.size() >= n;
        },
        5s);
    Llave l(notas_mu_);
    return resultados_;
  }

  PhpCgi php_;
  bool bloqueante_ = false;
  int puertoBloqueante_ = 0;  // 0: php_'s
  AplicacionFastcgi aplicacion_{php_.raiz(), "/index.php",
                                [this](std::string_view l) {
                                  Llave llave(notas_mu_);
                                  lineas_.emplace_back(l);
                                },
                                ""};
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> trabajo_ = asio::make_work_guard(io_);
  std::thread hiloForward_;
  std::unique_ptr<ServidorHttp> srv_;
  std::thread hiloServidor_;
  asio::io_context cliente_;
  std::atomic<int> devueltos_{0};
  Cerrojo notas_mu_;  // guards resultados_ and lineas_
  std::vector<ResultadoProxy> resultados_ BV_GUARDADO_POR(notas_mu_);
  std::vector<std::string> lineas_ BV_GUARDADO_POR(notas_mu_);
};

// A page, a redirect that sets cookies and a page of 500 kB on one kept connection: each
// whole, the short ones with their length, the long one chunked; STDERR to the caller; one
// backend given back per request.
TEST_F(ReenvioFastcgiReal, PaginasEnteras) {
  tcp::socket s = conectar();
  asio::write(s, asio::buffer(pedido("/index.php?modo=errores")));
  auto pagina = leer(s);
  ASSERT_TRUE(pagina) << pagina.error().Mensaje();
  EXPECT_EQ(pagina->result_int(), 200u);
  EXPECT_EQ(pagina->body(), "cuerpo");
  EXPECT_EQ((*pagina)[http::field::content_length], "6");
  const auto vistas = lineas();
  auto tiene = [&](const char* t) {
    return std::any_of(vistas.begin(), vistas.end(),
                       [&](const std::string& l) { return l.find(t) != std::string::npos; });
  };
  EXPECT_TRUE(tiene("primer aviso") && tiene("segundo aviso"))
      << fmt::format("{}", fmt::join(vistas, " | "));

  asio::write(s, asio::buffer(pedido("/index.php?modo=entrar")));
  auto entrar = leer(s);
  ASSERT_TRUE(entrar) << entrar.error().Mensaje();
  EXPECT_EQ(entrar->result_int(), 302u);
  EXPECT_EQ((*entrar)[http::field::location], "/ventas");
  std::vector<std::string> galletas;
  for (const auto& campo : *entrar) {
    if (campo.name() == http::field::set_cookie) galletas.emplace_back(campo.value());
  }
  ASSERT_EQ(galletas.size(), 2u);
  EXPECT_TRUE(galletas[0].starts_with("sesion=abc") &&
              galletas[0].find("HttpOnly") != std::string::npos)
      << galletas[0];
  EXPECT_TRUE(galletas[1].starts_with("caja=1") &&
              galletas[1].find("path=/ventas") != std::string::npos)
      << galletas[1];

  const int n = 55556;  // 9 bytes a line: 500 kB
  asio::write(s, asio::buffer(pedido(fmt::format("/index.php?modo=grande&lineas={}", n))));
  auto grande = leer(s);
  ASSERT_TRUE(grande) << grande.error().Mensaje();
  EXPECT_EQ(grande->result_int(), 200u);
  EXPECT_TRUE(grande->chunked());
  std::string esperado;
  for (int i = 0; i < n; ++i) esperado += fmt::format("{:08d}\n", i);
  EXPECT_TRUE(grande->body() == esperado) << grande->body().size() << " bytes";

  EXPECT_EQ(devueltos_, 3);
  EXPECT_EQ(resultados(3), std::vector<ResultadoProxy>(3, ResultadoProxy::Completo));
}

// A child killed after its answer began: the client gets the head and a part of the body,
// then its connection closes with no last chunk; the backend is given back once.
TEST_F(ReenvioFastcgiReal, HijoMuertoEsCorte) {
  tcp::socket s = conectar();
  asio::write(s, asio::buffer(pedido("/index.php?modo=cortable")));
  std::string recibido;
  char buf[16 * 1024];
  pid_t matado = 0;
  boost::system::error_code ec;
  while (!ec) {
    recibido.append(buf, s.read_some(asio::buffer(buf), ec));
    const std::size_t cabeza = recibido.find("\r\n\r\n");
    if (matado != 0 || cabeza == std::string::npos) continue;
    // The first chunk's size line, then the child's pid on a line of its own.
    const std::size_t tamano = recibido.find("\r\n", cabeza + 4);
    const std::size_t finPid =
        tamano == std::string::npos ? std::string::npos : recibido.find('\n', tamano + 2);
    if (finPid == std::string::npos) continue;
    matado = static_cast<pid_t>(std::stol(recibido.substr(tamano + 2, finPid - tamano - 2)));
    ASSERT_GT(matado, 0);
    ::kill(matado, SIGKILL);
  }
  ASSERT_NE(matado, 0) << "the child's pid never came: " << recibido.substr(0, 300);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
  http::response_parser<http::string_body> lector;
  lector.body_limit(std::numeric_limits<std::uint64_t>::max());
  lector.eager(true);
  boost::system::error_code ep;
  lector.put(asio::buffer(recibido), ep);
  EXPECT_TRUE(lector.is_header_done());
  EXPECT_EQ(lector.get().result_int(), 200u);
  EXPECT_FALSE(lector.is_done()) << "a cut answer reached the client as a whole one";
  EXPECT_EQ(recibido.find("tarde"), std::string::npos);
  EXPECT_TRUE(prueba::esperarA([&] { return devueltos_ == 1; }, 5s));
  EXPECT_EQ(resultados(1), std::vector<ResultadoProxy>{ResultadoProxy::Cortado});
}

// From a handler thread: a POST of 200 kB with its length and one chunked, each echoed
// whole; a page of 500 kB chunked; STDERR to the caller; a backend that is gone gives the 502.
TEST_F(ReenvioFastcgiReal, DesdeUnHiloDeTrabajo) {
  bloqueante_ = true;
  std::string cuerpo;
  for (int i = 0; cuerpo.size() < 200 * 1024; ++i) cuerpo += fmt::format("{:07d}\n", i);
  tcp::socket s = conectar();
  asio::write(s, asio::buffer(fmt::format(
                     "POST /index.php?modo=eco HTTP/1.1\r\nHost: tpv.local\r\n"
                     "Content-Type: application/octet-stream\r\nContent-Length: {}\r\n\r\n{}",
                     cuerpo.size(), cuerpo)));
  auto eco = leer(s);
  ASSERT_TRUE(eco) << eco.error().Mensaje();
  EXPECT_EQ(eco->result_int(), 200u);
  EXPECT_TRUE(eco->chunked());  // longer than one piece
  EXPECT_TRUE(eco->body() == cuerpo) << eco->body().size() << " bytes";

  std::string troceado =
      "POST /index.php?modo=eco HTTP/1.1\r\nHost: tpv.local\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  for (const char* trozo : {"hola, ", "caja ", "uno"})
    troceado += fmt::format("{:x}\r\n{}\r\n", std::strlen(trozo), trozo);
  troceado += "0\r\n\r\n";
  asio::write(s, asio::buffer(troceado));
  auto corto = leer(s);
  ASSERT_TRUE(corto) << corto.error().Mensaje();
  EXPECT_EQ(corto->body(), "hola, caja uno");
  EXPECT_EQ((*corto)[http::field::content_length], "14");

  asio::write(s, asio::buffer(pedido("/index.php?modo=errores")));
  auto pagina = leer(s);
  ASSERT_TRUE(pagina) << pagina.error().Mensaje();
  EXPECT_EQ(pagina->body(), "cuerpo");
  const auto vistas = lineas();
  EXPECT_TRUE(std::any_of(vistas.begin(), vistas.end(), [](const std::string& l) {
    return l.find("segundo aviso") != std::string::npos;
  })) << fmt::format("{}", fmt::join(vistas, " | "));

  const int n = 55556;
  asio::write(s, asio::buffer(pedido(fmt::format("/index.php?modo=grande&lineas={}", n))));
  auto grande = leer(s);
  ASSERT_TRUE(grande) << grande.error().Mensaje();
  std::string esperado;
  for (int i = 0; i < n; ++i) esperado += fmt::format("{:08d}\n", i);
  EXPECT_TRUE(grande->body() == esperado) << grande->body().size() << " bytes";

  puertoBloqueante_ = prueba::puertoCerrado();
  asio::write(s, asio::buffer(pedido("/index.php?modo=ver")));
  auto sin = leer(s);
  ASSERT_TRUE(sin) << sin.error().Mensaje();
  EXPECT_EQ(sin->result_int(), 502u);
  EXPECT_EQ(sin->body(), "PHP no responde\n");
  EXPECT_EQ(resultados(5),
            (std::vector<ResultadoProxy>{ResultadoProxy::Completo, ResultadoProxy::Completo,
                                         ResultadoProxy::Completo, ResultadoProxy::Completo,
                                         ResultadoProxy::SinBackend}));
}

}  // namespace
}  // namespace bv
