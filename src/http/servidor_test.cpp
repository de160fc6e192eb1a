#include "http/servidor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "http/apoyo_carpeta.h"

namespace bv {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

class Servidor : public testing::Test {
 protected:
  void arrancar(Manejador m, ServidorHttp::Opciones o = {}, ArchivoDirecto archivos = {}) {
    auto e = Escucha::Reclamar("0");
    ASSERT_TRUE(e);
    srv_ = std::make_unique<ServidorHttp>(std::move(*e), std::move(m), o, std::move(archivos));
    hilo_ = std::thread([this] { srv_->Servir(); });
  }
  void TearDown() override {
    if (srv_) srv_->Parar();
    if (hilo_.joinable()) hilo_.join();
  }
  tcp::socket conectar() {
    tcp::socket s(ctx_);
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), srv_->Puerto()));
    return s;
  }
  // Reads one answer (without a body for HEAD); a default answer when the connection ends.
  static http::response<http::string_body> leer(tcp::socket& s, boost::beast::flat_buffer& b,
                                                bool head = false) {
    http::response_parser<http::string_body> lector;
    lector.skip(head);
    boost::system::error_code ec;
    http::read(s, b, lector, ec);
    return lector.release();
  }
  static http::response<http::string_body> intercambio(tcp::socket& s, const std::string& bytes) {
    asio::write(s, asio::buffer(bytes));
    boost::beast::flat_buffer b;
    return leer(s, b);
  }
  // Whether the server closed the connection: reading gives end of file (or a reset).
  static bool cerrada(tcp::socket& s) {
    char c;
    boost::system::error_code ec;
    s.read_some(asio::buffer(&c, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

  asio::io_context ctx_;
  std::unique_ptr<ServidorHttp> srv_;
  std::thread hilo_;
};

Manejador eco(std::size_t max = 1 << 20) {
  return manejadorCompleto(
      [](const PeticionEntrante& p) {
        return respuesta(p, http::status::ok, "text/plain",
                         std::string(p.target()) + "|" + p.body());
      },
      max);
}

TEST_F(Servidor, MantieneLaConexionYAtiendeEnOrden) {
  arrancar(eco());
  auto s = conectar();
  boost::beast::flat_buffer b;
  // Two requests in one write: both answered, in order, on the same connection.
  asio::write(s, asio::buffer(
                     std::string("GET /uno HTTP/1.1\r\nHost: x\r\n\r\n"
                                 "POST /dos HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc")));
  EXPECT_EQ(leer(s, b).body(), "/uno|");
  auto r2 = leer(s, b);
  EXPECT_EQ(r2.body(), "/dos|abc");
  EXPECT_TRUE(r2.keep_alive());
  asio::write(s, asio::buffer(std::string(
                     "POST /tres HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "2\r\nab\r\n1\r\nc\r\n0\r\n\r\n")));
  EXPECT_EQ(leer(s, b).body(), "/tres|abc");
  // HTTP/1.0 without keep-alive: answered, then closed.
  EXPECT_EQ(intercambio(s, "GET /cuatro HTTP/1.0\r\n\r\n").body(), "/cuatro|");
  EXPECT_TRUE(cerrada(s));
}

using Carpeta = prueba::CarpetaDeArchivos;

TEST_F(Servidor, ArchivosDesdeLasHebrasDeEntradaYSalida) {
  const Carpeta dir;
  const std::string grande = [] {
    std::string g(24 << 20, '\0');
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<char>('a' + i % 26);
    return g;
  }();
  dir.escribir("grande.js", grande);
  dir.escribir("p.css", "p{}");
  std::filesystem::create_directories(dir.ruta / "carpeta.css");
  const std::string base = dir.ruta.generic_string();
  arrancar(eco(), {}, [base](const CabecerasEntrantes& p) -> std::string {
    const std::string_view r = vista(p.target());
    return r.starts_with("/f/") ? base + "/" + std::string(r.substr(3)) : "";
  });
  auto s = conectar();
  boost::beast::flat_buffer b;
  // Files and handler answers in turn on one kept-alive connection, pipelined.
  asio::write(s, asio::buffer(std::string("GET /f/p.css HTTP/1.1\r\nHost: x\r\n\r\n"
                                          "GET /otro HTTP/1.1\r\nHost: x\r\n\r\n"
                                          "HEAD /f/p.css HTTP/1.1\r\nHost: x\r\n\r\n"
                                          "GET /f/carpeta.css HTTP/1.1\r\nHost: x\r\n\r\n"
                                          "GET /f/ninguno HTTP/1.1\r\nHost: x\r\n\r\n")));
  auto css = leer(s, b);
  EXPECT_EQ(css.body(), "p{}");
  EXPECT_EQ(css[http::field::content_type], "text/css; charset=utf-8");
  EXPECT_EQ(leer(s, b).body(), "/otro|");
  auto cabeza = leer(s, b, true);
  EXPECT_EQ(cabeza[http::field::content_length], "3");
  // A folder, or a file that is not there: the handler's.
  EXPECT_EQ(leer(s, b).body(), "/f/carpeta.css|");
  EXPECT_EQ(leer(s, b).body(), "/f/ninguno|");

  // A large file to a client that does not read for a while: the server waits for the
  // socket, then sends the rest, byte for byte; the connection then serves on.
  asio::write(s, asio::buffer(std::string("GET /f/grande.js HTTP/1.1\r\nHost: x\r\n\r\n")));
  std::this_thread::sleep_for(300ms);
  auto g = leer(s, b);
  EXPECT_EQ(g.body().size(), grande.size());
  EXPECT_TRUE(g.body() == grande);
  auto parte = intercambio(
      s, "GET /f/grande.js HTTP/1.1\r\nHost: x\r\nRange: bytes=26000000-26000003\r\n\r\n");
  EXPECT_EQ(parte.result_int(), 416);
  parte = intercambio(
      s, "GET /f/grande.js HTTP/1.1\r\nHost: x\r\nRange: bytes=1000001-1000003\r\n\r\n");
  EXPECT_EQ(parte.result_int(), 206);
  EXPECT_EQ(parte.body(), grande.substr(1000001, 3));
  EXPECT_EQ(intercambio(s, "GET /f/p.css HTTP/1.0\r\n\r\n").body(), "p{}");
  EXPECT_TRUE(cerrada(s));

  // Clients that leave in the middle of a file (a broken pipe must not end the process).
  for (int i = 0; i < 5; ++i) {
    auto corta = conectar();
    asio::write(corta, asio::buffer(std::string("GET /f/grande.js HTTP/1.1\r\nHost: x\r\n\r\n")));
    char poco[1000];
    asio::read(corta, asio::buffer(poco));
    corta.set_option(asio::socket_base::linger(true, 0));
    corta.close();
  }
  std::this_thread::sleep_for(100ms);
  auto otra = conectar();
  EXPECT_EQ(intercambio(otra, "GET /f/p.css HTTP/1.1\r\nHost: x\r\n\r\n").body(), "p{}");
}

// Shuts a client's socket down if the test still waits on it after `plazo`: a server that
// never ends an answer fails the test instead of hanging it.
class Vigilante {
 public:
  Vigilante(tcp::socket& s, std::chrono::milliseconds plazo)
      : hilo_([this, &s, plazo] {
          std::unique_lock l(mu_);
          if (cv_.wait_for(l, plazo, [this] { return fin_; })) return;
          boost::system::error_code ec;
          s.shutdown(tcp::socket::shutdown_both, ec);
        }) {}
  ~Vigilante() {
    {
      std::lock_guard l(mu_);
      fin_ = true;
    }
    cv_.notify_all();
    hilo_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool fin_ = false;
  std::thread hilo_;  // last: it starts once the rest exists
};

// Assets under /f/ of a scratch folder; the rest to the echo handler.
ArchivoDirecto archivosDe(const std::string& base) {
  return [base](const CabecerasEntrantes& p) -> std::string {
    const std::string_view r = vista(p.target());
    return r.starts_with("/f/") ? base + "/" + std::string(r.substr(3)) : "";
  };
}

// Assets the application rewrites in place (PHP's file_put_contents) while the server keeps
// them open: what goes out is the file as it is now, whole.
TEST_F(Servidor, UnArchivoReescritoSaleComoEsAhora) {
  const Carpeta dir;
  arrancar(eco(), {}, archivosDe(dir.ruta.generic_string()));
  const std::string pedir = "GET /f/a.js HTTP/1.1\r\nHost: x\r\n\r\n";
  // Shorter and longer, within the life of the kept entry: the new bytes, with their length.
  for (const std::size_t largo : {std::size_t{8}, std::size_t{300000}}) {
    SCOPED_TRACE(largo);
    dir.escribir("a.js", std::string(200000, 'v'));
    auto s = conectar();
    ASSERT_EQ(intercambio(s, pedir).body().size(), 200000u);
    const std::string nuevo(largo, 'n');
    dir.escribir("a.js", nuevo);
    const Vigilante vigilante(s, 5s);
    auto r = intercambio(s, pedir);
    EXPECT_EQ(r[http::field::content_length], std::to_string(largo));
    EXPECT_TRUE(r.body() == nuevo) << r.body().size() << " bytes";
  }
}

// Deleted while kept open: no longer served from the kept handle. (Not under Wine, which
// reports neither the pending delete nor the lost name on the handle: there the entry goes
// with its life, as a replaced file's does.)
TEST_F(Servidor, UnArchivoBorradoNoSeSirveDeLoGuardado) {
  const Carpeta dir;
  arrancar(eco(), {}, archivosDe(dir.ruta.generic_string()));
  const std::string pedir = "GET /f/a.js HTTP/1.1\r\nHost: x\r\n\r\n";
  dir.escribir("a.js", std::string(200000, 'v'));
  auto s = conectar();
  ASSERT_EQ(intercambio(s, pedir).result_int(), 200);
  std::filesystem::remove(dir.ruta / "a.js");
  const auto r = intercambio(s, pedir);
  EXPECT_TRUE(r.body() == "/f/a.js|")
      << "the deleted file went out: " << r.body().size() << " bytes";
}

TEST_F(Servidor, UnManejadorQueEsperaNoDetieneALosDemas) {
  std::mutex mu;
  std::condition_variable cv;
  int dentro = 0;
  bool soltar = false;
  arrancar([&](Intercambio& x) {
    if (vista(x.Peticion().target()) == "/lento") {
      std::unique_lock l(mu);
      ++dentro;
      cv.notify_all();
      cv.wait(l, [&] { return soltar; });
    }
    (void)x.Responder(respuesta(x.Peticion(), http::status::ok, "text/plain", "hecho"));
  });
  constexpr int kLentos = 64;
  std::vector<std::thread> clientes;
  std::atomic<int> bien{0};
  for (int i = 0; i < kLentos; ++i) {
    clientes.emplace_back([&] {
      asio::io_context ctx;
      tcp::socket s(ctx);
      s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), srv_->Puerto()));
      if (intercambio(s, "GET /lento HTTP/1.1\r\nHost: x\r\n\r\n").body() == "hecho") ++bien;
    });
  }
  {
    std::unique_lock l(mu);
    EXPECT_TRUE(cv.wait_for(l, 10s, [&] { return dentro == kLentos; })) << dentro;
  }
  // All 64 are blocked in the handler; another client is still served.
  auto s = conectar();
  EXPECT_EQ(intercambio(s, "GET /rapido HTTP/1.1\r\nHost: x\r\n\r\n").body(), "hecho");
  {
    std::lock_guard l(mu);
    soltar = true;
    cv.notify_all();
  }
  for (auto& c : clientes) c.join();
  EXPECT_EQ(bien, kLentos);
}

TEST_F(Servidor, PeticionesQueSeRechazanAntesDelManejador) {
  std::atomic<int> llamadas{0};
  arrancar([&](Intercambio& x) {
    ++llamadas;
    (void)x.Responder(respuesta(x.Peticion(), http::status::ok, "text/plain", "mal"));
  });
  struct Caso {
    std::string bytes;
    unsigned estado;
  };
  const Caso casos[] = {
      {"BASURA\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\n" + std::string(70000, 'A') + ": b\r\n\r\n", 431},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nGET /otra HTTP/1.1\r\n\r\n",
       400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: "
       "5\r\n\r\n0\r\n\r\n",
       400},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nHost: otro\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nOrigin: http://a\r\nOrigin: http://b\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\na", 400},
  };
  for (const auto& c : casos) {
    auto s = conectar();
    auto r = intercambio(s, c.bytes);
    EXPECT_EQ(r.result_int(), c.estado) << c.bytes.substr(0, 60);
    EXPECT_FALSE(r.keep_alive());
    EXPECT_TRUE(cerrada(s)) << c.bytes.substr(0, 60);  // one answer only, never a second
  }
  EXPECT_EQ(llamadas, 0);
  // A request cut short and abandoned, then a good one: the server is still there.
  {
    auto s = conectar();
    asio::write(
        s, asio::buffer(std::string("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab")));
  }
  auto s = conectar();
  EXPECT_EQ(intercambio(s, "GET /sigue HTTP/1.1\r\nHost: x\r\n\r\n").body(), "mal");
}

TEST_F(Servidor, HeadSinCuerpoY204SinLongitud) {
  arrancar([](Intercambio& x) {
    if (vista(x.Peticion().target()) == "/vacio") {
      auto r = respuesta(x.Peticion(), http::status::no_content, "", "");
      r.content_length(0);
      (void)x.Responder(std::move(r));
      return;
    }
    if (vista(x.Peticion().target()) == "/flujo") {
      CabecerasSalientes c;
      c.result(http::status::ok);
      (void)x.Empezar(std::move(c));
      (void)x.Escribir("trozo");
      (void)x.Terminar();
      return;
    }
    (void)x.Responder(respuesta(x.Peticion(), http::status::ok, "text/html", "<p>página</p>"));
  });
  auto s = conectar();
  boost::beast::flat_buffer b;
  asio::write(s, asio::buffer(std::string("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n")));
  auto h = leer(s, b, true);
  EXPECT_EQ(h.result_int(), 200u);
  EXPECT_EQ(h["Content-Length"], "14");  // what a GET would get
  asio::write(s, asio::buffer(std::string("HEAD /flujo HTTP/1.1\r\nHost: x\r\n\r\n")));
  EXPECT_EQ(leer(s, b, true).result_int(), 200u);
  asio::write(s, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
  auto g = leer(s, b);
  EXPECT_EQ(g.body(), "<p>página</p>");  // nothing of a body was left behind by the HEADs
  EXPECT_EQ(b.size(), 0u);
  asio::write(s, asio::buffer(std::string("GET /vacio HTTP/1.1\r\nHost: x\r\n\r\n")));
  auto v = leer(s, b);
  EXPECT_EQ(v.result_int(), 204u);
  EXPECT_EQ(v.count(http::field::content_length), 0u);
  EXPECT_EQ(v.count(http::field::transfer_encoding), 0u);
  asio::write(s, asio::buffer(std::string("GET /flujo HTTP/1.1\r\nHost: x\r\n\r\n")));
  auto f = leer(s, b);
  EXPECT_EQ(f.body(), "trozo");
  EXPECT_TRUE(f.chunked());
}

// Expect: 100-continue. The interim answer comes only when the handler reads the body; a
// refused upload gets its final answer without one.
TEST_F(Servidor, CienContinuarSoloSiSeLeeElCuerpo) {
  arrancar([](Intercambio& x) {
    if (vista(x.Peticion().target()) == "/no") {
      (void)x.Responder(respuesta(x.Peticion(), http::status::forbidden, "text/plain", "no"));
      return;
    }
    auto c = x.LeerHasta(100);
    (void)x.Responder(respuesta(x.Peticion(), http::status::ok, "text/plain", c ? c->datos : "?"));
  });
  auto s = conectar();
  asio::write(s, asio::buffer(std::string("POST /si HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                                          "Expect: 100-continue\r\n\r\n")));
  boost::beast::flat_buffer b;
  const auto inicio = std::chrono::steady_clock::now();
  auto interina = leer(s, b);
  EXPECT_EQ(interina.result_int(), 100u);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 900ms);
  asio::write(s, asio::buffer(std::string("hola")));
  EXPECT_EQ(leer(s, b).body(), "hola");

  auto t = conectar();
  asio::write(t, asio::buffer(std::string("POST /no HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                                          "Expect: 100-continue\r\n\r\n")));
  boost::beast::flat_buffer c;
  auto r = leer(t, c);
  EXPECT_EQ(r.result_int(), 403u);
  EXPECT_FALSE(r.keep_alive());  // the body was never read: the connection ends
}

// The front door's way: the request body read in pieces and the answer written as it comes,
// each write waiting for the client.
TEST_F(Servidor, CuerposEnFlujoEnAmbosSentidos) {
  ServidorHttp::Opciones o;
  o.tiempoSinDatos = 300ms;
  std::atomic<bool> escrituraFallo{false};
  arrancar(
      [&](Intercambio& x) {
        if (vista(x.Peticion().target()) == "/grande") {
          CabecerasSalientes c;
          c.result(http::status::ok);
          if (!x.Empezar(std::move(c))) return;
          const std::string trozo(64 * 1024, 'z');
          for (int i = 0; i < 4096; ++i) {  // 256 MiB that nobody reads
            if (!x.Escribir(trozo)) {
              escrituraFallo = true;
              return;
            }
          }
          (void)x.Terminar();
          return;
        }
        std::uint64_t total = 0;
        int trozos = 0;
        char buf[1000];
        for (;;) {
          auto n = x.Leer(buf, sizeof buf);
          if (!n || *n == 0) break;
          total += *n;
          ++trozos;
        }
        CabecerasSalientes c;
        c.result(http::status::ok);
        c.set(http::field::content_length, std::to_string(total));
        (void)x.Empezar(std::move(c));
        for (std::uint64_t i = 0; i < total; i += 1000)
          (void)x.Escribir(std::string(std::min<std::uint64_t>(1000, total - i), 'e'));
        (void)x.Terminar();
      },
      o);
  const std::string cuerpo(300000, 'a');
  auto s = conectar();
  auto r = intercambio(s, "POST /eco HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                              std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo);
  EXPECT_EQ(r.body(), std::string(cuerpo.size(), 'e'));
  EXPECT_TRUE(r.keep_alive());

  // A client that stops reading: the handler's writes block, then fail after the time
  // without progress, instead of piling the answer up in memory.
  auto t = conectar();
  asio::write(t, asio::buffer(std::string("GET /grande HTTP/1.1\r\nHost: x\r\n\r\n")));
  const auto inicio = std::chrono::steady_clock::now();
  while (!escrituraFallo && std::chrono::steady_clock::now() - inicio < 10s)
    std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(escrituraFallo);
}

TEST_F(Servidor, LimitesDeTiempo) {
  ServidorHttp::Opciones o;
  o.tiempoCabeceras = 300ms;
  o.tiempoInactivo = 500ms;
  o.tiempoSinDatos = 300ms;
  std::atomic<bool> lecturaFallo{false};
  arrancar(
      [&](Intercambio& x) {
        auto c = x.LeerHasta(1000);
        if (!c) {
          lecturaFallo = true;
          return;
        }
        (void)x.Responder(respuesta(x.Peticion(), http::status::ok, "text/plain", "ok"));
      },
      o);
  const auto cerradaEn = [&](tcp::socket& s) {
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_TRUE(cerrada(s));
    return std::chrono::steady_clock::now() - inicio;
  };
  // Headers that trickle in and never end.
  auto lento = conectar();
  asio::write(lento, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n")));
  EXPECT_LT(cerradaEn(lento), 5s);
  // A kept-alive connection with nothing more to ask.
  auto ocioso = conectar();
  EXPECT_EQ(intercambio(ocioso, "GET / HTTP/1.1\r\nHost: x\r\n\r\n").body(), "ok");
  const auto espera = cerradaEn(ocioso);
  EXPECT_GT(espera, 300ms);
  EXPECT_LT(espera, 5s);
  // A body that stops arriving.
  auto cortado = conectar();
  asio::write(
      cortado,
      asio::buffer(std::string("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab")));
  EXPECT_LT(cerradaEn(cortado), 5s);
  for (int i = 0; i < 200 && !lecturaFallo; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(lecturaFallo);  // the handler's read ended with an error
}

TEST_F(Servidor, ClienteQueDejaDeLeerSeCierra) {
  ServidorHttp::Opciones o;
  o.tiempoSinDatos = 300ms;
  const std::string grande(24 << 20, 'g');
  const Carpeta dir;
  dir.escribir("grande", grande);
  const std::string archivo = (dir.ruta / "grande").string();
  arrancar(
      [&](Intercambio& x) {
        (void)x.Responder(respuesta(x.Peticion(), http::status::ok, "text/plain", grande));
      },
      o,
      [&](const CabecerasEntrantes& p) {
        return p.target() == "/f/grande" ? archivo : std::string();
      });
  // An answer from a file or from a handler, once the socket's buffers are full.
  for (const char* ruta : {"/f/grande", "/grande"}) {
    for (int i = 0; i < 500 && srv_->Conexiones() > 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(srv_->Conexiones(), 0u);
    tcp::socket quieto(ctx_);
    quieto.open(tcp::v4());
    quieto.set_option(asio::socket_base::receive_buffer_size(4096));
    quieto.connect(tcp::endpoint(asio::ip::address_v4::loopback(), srv_->Puerto()));
    asio::write(quieto, asio::buffer("GET " + std::string(ruta) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto inicio = std::chrono::steady_clock::now();
    while (srv_->Conexiones() == 0 && std::chrono::steady_clock::now() - inicio < 2s)
      std::this_thread::sleep_for(1ms);
    while (srv_->Conexiones() > 0 && std::chrono::steady_clock::now() - inicio < 10s)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(srv_->Conexiones(), 0u) << ruta;
    EXPECT_GT(std::chrono::steady_clock::now() - inicio, 300ms) << ruta;
  }
}

TEST_F(Servidor, TopeDeConexiones) {
  ServidorHttp::Opciones o;
  o.maxConexiones = 2;
  arrancar(eco(), o);
  auto a = conectar();
  auto b = conectar();
  EXPECT_EQ(intercambio(a, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n").body(), "/a|");
  EXPECT_EQ(intercambio(b, "GET /b HTTP/1.1\r\nHost: x\r\n\r\n").body(), "/b|");
  // The third waits in the backlog, unanswered, until one of the two goes.
  auto c = conectar();
  asio::write(c, asio::buffer(std::string("GET /c HTTP/1.1\r\nHost: x\r\n\r\n")));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(c.available(), 0u);
  EXPECT_EQ(srv_->Conexiones(), 2u);
  a.close();
  boost::beast::flat_buffer buf;
  EXPECT_EQ(leer(c, buf).body(), "/c|");
}

TEST_F(Servidor, PararCierraLasConexionesAbiertas) {
  std::atomic<bool> dentro{false};
  arrancar([&](Intercambio& x) {
    dentro = true;
    char c;
    (void)x.Leer(&c, 1);  // a body that never comes
  });
  auto quieta = conectar();  // connected, never sends anything
  auto leyendo = conectar();
  asio::write(leyendo,
              asio::buffer(std::string("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\n")));
  while (!dentro) std::this_thread::sleep_for(10ms);
  const auto inicio = std::chrono::steady_clock::now();
  srv_->Parar();
  hilo_.join();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 5s);
  EXPECT_TRUE(cerrada(quieta));
}

}  // namespace
}  // namespace bv
