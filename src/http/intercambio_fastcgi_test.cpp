// The FastCGI exchange against a scripted responder on loopback: what it must send, and the
// endings of an answer that are not a whole page (a cut, no head, a head too large), which a
// real php-cgi seldom shows on demand.
#include "http/intercambio_fastcgi.h"

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <string>
#include <thread>

namespace bv {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::string_literals;

// Builds the record that ends request 1: eight zero bytes of content, which in FastCGI mean exit
// status 0 and a request completed normally. An answer without it counts as cut, however much of
// the page came before.
std::string finPeticion() {
  std::string s;
  (void)fastcgi::anadirRegistro(s, fastcgi::Tipo::FinPeticion, 1, std::string(8, '\0'));
  return s;
}

// Wraps datos as STDOUT content of request 1. The empty record that closes a stream is a separate
// call (anadirFinDeFlujo), so several results can be put one after another, with other records
// between them.
std::string salida(std::string_view datos) {
  std::string s;
  fastcgi::anadirFlujo(s, fastcgi::Tipo::Salida, 1, datos);
  return s;
}

// One connection: reads what the exchange sends up to the end of STDIN, answers with
// `respuesta` and closes.
class Respondedor {
 public:
  // Port 0 lets the system pick a free one, which Punto() reports. The acceptor is already
  // listening when the constructor returns, so a test can connect before the thread has reached
  // accept.
  explicit Respondedor(std::string respuesta)
      : aceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    hilo_ = std::thread([this, respuesta = std::move(respuesta)] {
      tcp::socket s(io_);
      boost::system::error_code ec;
      aceptor_.accept(s, ec);
      if (ec) return;
      // The header of an empty STDIN record for request 1. The s suffix is needed: read as a plain
      // C string, it would stop at the first zero, after two bytes.
      const std::string finEntrada = "\x01\x05\x00\x01\x00\x00\x00\x00"s;
      char buf[4096];
      // Compares the tail of everything received so far, so an end marker split between two reads
      // is still found. The size check comes first because the subtraction would wrap with fewer
      // than 8 bytes.
      while (recibido_.size() < finEntrada.size() ||
             recibido_.compare(recibido_.size() - finEntrada.size(), finEntrada.size(),
                               finEntrada) != 0) {
        const std::size_t n = s.read_some(asio::buffer(buf), ec);
        // A client that leaves before ending STDIN gets no answer; the thread just ends, so that
        // the destructor's join can return.
        if (ec) return;
        recibido_.append(buf, n);
      }
      // The socket closes when the lambda returns, right after this write. A script without
      // finPeticion() therefore reaches the exchange as a cut connection.
      asio::write(s, asio::buffer(respuesta), ec);
    });
  }
  // Waits for the thread, which needs a client to have connected and then finished or closed. The
  // tests declare the responder before their socket, so the socket is destroyed first and a
  // pending read here ends.
  ~Respondedor() { hilo_.join(); }
  tcp::endpoint Punto() const { return aceptor_.local_endpoint(); }
  // What the exchange sent; read after the exchange ended.
  const std::string& recibido() const { return recibido_; }

 private:
  asio::io_context io_;
  tcp::acceptor aceptor_;
  std::string recibido_;
  // Started in the constructor's body, once the members it uses exist.
  std::thread hilo_;
};

// Each row must end in an error, and cortado says whether it is the one for a cut connection.
// "medio registro" keeps 12 bytes: the 8-byte record header and 4 bytes of content. The row with
// the 70 KiB header has no end record and still expects another error, so the exchange has to give
// up on the size before it sees the close.
TEST(IntercambioFastcgi, FinalesQueNoSonUnaPagina) {
  const struct {
    const char* nombre;
    std::string respuesta;
    bool cortado;  // else another error
  } casos[] = {
      {"nada", "", true},
      {"cabecera y parte del cuerpo", salida("Status: 200 OK\r\n\r\nmedia pá"), true},
      {"medio registro", salida("Content-type: text/html\r\n\r\nx").substr(0, 12), true},
      {"sin cabecera al fin", salida("Content-type: text/html\r\n") + finPeticion(), false},
      {"cabecera demasiado larga", salida("X-A: " + std::string(70 * 1024, 'a')), false},
      {"cabecera malformada", salida("sin dos puntos\r\n\r\n") + finPeticion(), false},
  };
  for (const auto& c : casos) {
    Respondedor r(c.respuesta);
    asio::io_context io;
    tcp::socket s(io);
    s.connect(r.Punto());
    bool conCabeceras = false;
    auto v = intercambiarFastcgi(s, PeticionFastcgi{},
                                 ReceptorFastcgi{[&](CabecerasSalientes&&) -> Hecho {
                                                   conCabeceras = true;
                                                   return {};
                                                 },
                                                 {}});
    ASSERT_FALSE(v) << c.nombre;
    // Compares two booleans: a row with cortado false accepts any error except fastcgiCortado().
    EXPECT_EQ(es(v.error(), fastcgiCortado()), c.cortado)
        << c.nombre << ": " << v.error().Mensaje();
  }
}

TEST(IntercambioFastcgi, LoQueSeEnviaYLoQueVuelve) {
  std::string respuesta;
  // Leaves room for 3 more bytes of error text. The later "123456" then fills it with "123" and
  // the other 3 bytes are only counted in erroresPerdidos.
  fastcgi::anadirFlujo(respuesta, fastcgi::Tipo::Errores, 1, std::string(kMaxErrores - 3, 'e'));
  // Head and first piece of body share a record, and error output comes before the second piece;
  // the body must still arrive as "unodos".
  respuesta += salida("Status: 201 Creada\r\n\r\nuno");
  fastcgi::anadirFlujo(respuesta, fastcgi::Tipo::Errores, 1, "123456");
  respuesta += salida("dos");
  respuesta += finPeticion();
  Respondedor r(respuesta);
  asio::io_context io;
  tcp::socket s(io);
  s.connect(r.Punto());
  PeticionFastcgi p;
  p.mantener = true;
  p.parametros = {{"REQUEST_METHOD", "POST"}};
  // More than the 65535 bytes one record can hold, so the body has to be split over several.
  const std::string cuerpo(70000, 'c');
  std::size_t dado = 0;
  p.cuerpo = [&](char* destino, std::size_t max) -> Resultado<std::size_t> {
    // Never gives more than max, and gives 0 once the whole body has been handed over.
    const std::size_t n = std::min(max, cuerpo.size() - dado);
    std::copy_n(cuerpo.data() + dado, n, destino);
    dado += n;
    return n;
  };
  std::string visto;
  unsigned estado = 0;
  auto v = intercambiarFastcgi(s, p,
                               ReceptorFastcgi{[&](CabecerasSalientes&& c) -> Hecho {
                                                 estado = c.result_int();
                                                 return {};
                                               },
                                               [&](std::string_view t) -> Hecho {
                                                 visto.append(t);
                                                 return {};
                                               }});
  ASSERT_TRUE(v) << v.error().Mensaje();
  EXPECT_EQ(estado, 201u);
  EXPECT_EQ(visto, "unodos");
  EXPECT_EQ(v->errores, std::string(kMaxErrores - 3, 'e') + "123");
  EXPECT_EQ(v->erroresPerdidos, 3u);

  // The expected bytes in order: begin with the keep-connection flag, parameters, the body as
  // STDIN, and the end of STDIN. The comparison is exact, so a different split into records fails
  // too.
  std::string esperado;
  fastcgi::anadirInicio(esperado, 1, true);
  fastcgi::anadirParametros(esperado, 1, p.parametros);
  fastcgi::anadirFlujo(esperado, fastcgi::Tipo::Entrada, 1, cuerpo);
  fastcgi::anadirFinDeFlujo(esperado, fastcgi::Tipo::Entrada, 1);
  EXPECT_TRUE(r.recibido() == esperado);
}

TEST(IntercambioFastcgi, UnCuerpoQueFallaNoSeTerminaDeEnviar) {
  Respondedor r("");
  asio::io_context io;
  tcp::socket s(io);
  s.connect(r.Punto());
  PeticionFastcgi p;
  // Fails on the first call, before giving a single byte.
  p.cuerpo = [](char*, std::size_t) -> Resultado<std::size_t> {
    return Error("el cliente se fue");
  };
  auto v = intercambiarFastcgi(s, p, {});
  ASSERT_FALSE(v);
  // Searches for the text instead of comparing it whole, so the exchange may add its own words
  // around the cause.
  EXPECT_NE(v.error().Mensaje().find("el cliente se fue"), std::string::npos);
  // The responder never saw STDIN end: it is still waiting when the connection goes.
  s.close();
}

}  // namespace
}  // namespace bv
