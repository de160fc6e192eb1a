// The FastCGI forward from a connection's strand, on a fake connection (cauce_falso.h) with
// the real exchange over it, against a scripted responder on loopback: what the client gets
// (a whole page with its length, a long one in chunks, the 502, a cut), which way the answer
// goes (here or through a handler thread), the backend given back exactly once and, for a
// whole answer, before it goes on, and STDERR's lines.
#include "http/reenvio_fastcgi.h"

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/write.hpp>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/cerrojo.h"
#include "http/apoyo_respuesta.h"
#include "http/cauce_falso.h"
#include "http/intercambio_conexion.h"
#include "http/intercambio_fastcgi.h"
#include "http/parametros_cgi.h"

namespace bv {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using namespace std::string_literals;
using prueba::CauceFalso;
using prueba::leerRespuesta;
using prueba::Leida;
using prueba::puertoCerrado;

std::string salida(std::string_view datos) {
  std::string s;
  fastcgi::anadirFlujo(s, fastcgi::Tipo::Salida, 1, datos);
  return s;
}
std::string errores(std::string_view datos) {
  std::string s;
  fastcgi::anadirFlujo(s, fastcgi::Tipo::Errores, 1, datos);
  return s;
}
std::string fin(std::uint8_t protocolo = 0) {
  std::string cuerpo(8, '\0');
  cuerpo[4] = static_cast<char>(protocolo);
  std::string s;
  (void)fastcgi::anadirRegistro(s, fastcgi::Tipo::FinPeticion, 1, cuerpo);
  return s;
}
std::string patron(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

// One connection: reads the request's records up to the end of STDIN, writes `respuesta`,
// then closes, or, with `esperar`, waits for the forward to close its end (noted).
class Respondedor {
 public:
  explicit Respondedor(std::string respuesta, bool esperar = false)
      : aceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    hilo_ = std::thread([this, respuesta = std::move(respuesta), esperar] {
      tcp::socket s(io_);
      boost::system::error_code ec;
      aceptor_.accept(s, ec);
      if (ec || fin_) return;
      const std::string finEntrada = "\x01\x05\x00\x01\x00\x00\x00\x00"s;
      std::string recibido;
      char buf[4096];
      while (!recibido.ends_with(finEntrada)) {
        const std::size_t n = s.read_some(asio::buffer(buf), ec);
        if (ec) return;
        recibido.append(buf, n);
      }
      {
        Llave l(recibido_mu_);
        recibido_ = recibido;
      }
      pedido_ = true;
      asio::write(s, asio::buffer(respuesta), ec);
      if (!esperar) return;
      while (!ec) (void)s.read_some(asio::buffer(buf), ec);
      vioCierre_ = true;
    });
  }
  ~Respondedor() {
    fin_ = true;
    tcp::socket s(io_);  // an accept that still waits ends on this connection
    boost::system::error_code ec;
    s.connect(aceptor_.local_endpoint(), ec);
    hilo_.join();
  }
  unsigned short Puerto() const { return aceptor_.local_endpoint().port(); }
  bool Pedido() const { return pedido_; }
  bool VioCierre() const { return vioCierre_; }
  // The request's records, once Pedido().
  std::string Recibido() {
    Llave l(recibido_mu_);
    return recibido_;
  }

 private:
  asio::io_context io_;
  tcp::acceptor aceptor_;
  std::atomic<bool> fin_{false}, pedido_{false}, vioCierre_{false};
  Cerrojo recibido_mu_;  // guards recibido_
  std::string recibido_ BV_GUARDADO_POR(recibido_mu_);
  std::thread hilo_;  // last: it starts once the rest exists
};

const std::string kGet = "GET /ventas?x=1 HTTP/1.1\r\nHost: tpv\r\n\r\n";
const std::string kHead = "HEAD /ventas HTTP/1.1\r\nHost: tpv\r\n\r\n";

class ReenvioFastcgiPrueba : public testing::Test {
 protected:
  struct Visto {
    bool listo = false;
    bool enMemoria = false;
    int devueltosAlListo = -1;
    std::optional<ResultadoProxy> resultado;
    std::string recibido;
    Leida leida;
  };

  // The forward of `cabeza` to that port, started on the strand; until listo.
  void iniciar(const std::string& cabeza, unsigned short puerto) {
    c_ = std::make_unique<CauceFalso>(cabeza);
    ASSERT_TRUE(c_->CabezaValida());
    x_.emplace(*c_, 2s);
    c_->EnElHilo([&] { x_->Reiniciar(); });
    r_ = std::make_shared<ReenvioFastcgi>(
        c_->Socket().get_executor(),
        Reenvio{puerto,
                "sin php",
                {},
                [this] { ++devueltos_; },
                std::make_shared<const AplicacionFastcgi>(
                    AplicacionFastcgi{"/srv/tpv", "/index.php",
                                      [this](std::string_view l) {
                                        lineas_.emplace_back(l);
                                        if (l == "lanza")
                                          throw std::runtime_error("el registro falló");
                                      },
                                      ""})});
    c_->EnElHilo([&] {
      r_->Iniciar(c_->Peticion(), c_->Cliente(), [this](bool enMemoria) {
        visto_.listo = true;
        visto_.enMemoria = enMemoria;
        visto_.devueltosAlListo = devueltos_;
        listo_.set_value();
      });
    });
  }
  bool esperarListo() { return listo_.get_future().wait_for(5s) == std::future_status::ready; }
  // The answer handed over as the connection would: here when in memory, else from a
  // handler thread; what the client got.
  void entregar(bool head) {
    auto atender = [this] {
      x_->Atender([this](Intercambio& x) { visto_.resultado = r_->Entregar(x); });
    };
    std::thread manejador;
    if (visto_.enMemoria) {
      c_->EnElHilo(atender);
    } else {
      manejador = std::thread(atender);
    }
    visto_.recibido = c_->Recibir(5s);
    if (manejador.joinable()) manejador.join();
    visto_.leida = leerRespuesta(visto_.recibido, head);
    // Nothing may follow the answer on this connection.
    visto_.leida.entera = visto_.leida.entera && visto_.leida.sobra.empty();
  }
  Visto correr(const std::string& cabeza, unsigned short puerto) {
    iniciar(cabeza, puerto);
    EXPECT_TRUE(esperarListo());
    if (visto_.listo) entregar(cabeza.starts_with("HEAD"));
    r_.reset();
    return visto_;
  }
  void TearDown() override {
    r_.reset();
    c_.reset();  // what the parts left pending never runs
    x_.reset();
  }

  std::atomic<int> devueltos_{0};
  std::vector<std::string> lineas_;
  std::promise<void> listo_;
  Visto visto_;
  std::unique_ptr<CauceFalso> c_;
  std::optional<detalle::IntercambioConexion> x_;
  std::shared_ptr<ReenvioFastcgi> r_;
};

// Answers that end at END_REQUEST: whole in memory with their length, or streamed in chunks;
// the status, Location and repeated headers as PHP said them, its hop-by-hop headers left
// out; the backend back before a whole answer goes on; and the request the responder got.
TEST_F(ReenvioFastcgiPrueba, RespuestasEnteras) {
  const std::string largo = patron(300 * 1000);
  const struct Caso {
    const char* nombre;
    std::string respuesta;
    bool enMemoria;
    unsigned estado;
    std::string cuerpo;
  } casos[] = {
      {"corta",
       salida("Status: 201 Creada\r\nContent-Type: text/plain\r\nConnection: close, X-Salto\r\n"
              "X-Salto: 1\r\nContent-Length: 99\r\nX-Queda: 2\r\n\r\nho") +
           salida("la") + fin(),
       true, 201, "hola"},
      {"redirección",
       salida("Location: /otra\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n") + fin(), true, 302,
       ""},
      {"larga", salida("Content-Type: text/html\r\nContent-Length: 3\r\n\r\n" + largo) + fin(),
       false, 200, largo},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    devueltos_ = 0;
    listo_ = {};
    visto_ = {};
    Respondedor php(caso.respuesta);
    const Visto v = correr(kGet, php.Puerto());
    EXPECT_EQ(v.enMemoria, caso.enMemoria);
    // Given back before the answer goes on when it is whole; only after, when it streams.
    EXPECT_EQ(v.devueltosAlListo, caso.enMemoria ? 1 : 0);
    EXPECT_EQ(devueltos_, 1);
    EXPECT_EQ(v.resultado, ResultadoProxy::Completo);
    ASSERT_TRUE(v.leida.entera) << v.recibido.substr(0, 300);
    const auto& r = v.leida.r;
    EXPECT_EQ(r.result_int(), caso.estado);
    EXPECT_TRUE(r.body() == caso.cuerpo) << r.body().size() << " bytes";
    EXPECT_EQ(r.chunked(), !caso.enMemoria);
    if (caso.enMemoria) {
      EXPECT_EQ(r[http::field::content_length], std::to_string(caso.cuerpo.size()));
    } else {
      EXPECT_EQ(r.count(http::field::content_length), 0u);
    }
    EXPECT_EQ(r.count("X-Salto"), 0u);
    EXPECT_EQ(r[http::field::connection], "");
    if (caso.estado == 201) {
      EXPECT_EQ(r.reason(), "Creada");
      EXPECT_EQ(r["X-Queda"], "2");
    }
    if (caso.estado == 302) {
      EXPECT_EQ(r[http::field::location], "/otra");
      EXPECT_EQ(r.count(http::field::set_cookie), 2u);
    }
    // The request as the responder got it: begin without the keep flag, the parameters for
    // the router script in the application's folder, an empty STDIN, and nothing else.
    ASSERT_TRUE(php.Pedido());
    std::string esperado;
    fastcgi::anadirInicio(esperado, 1, false);
    fastcgi::anadirParametros(
        esperado, 1, parametrosCgi(c_->Peticion(), c_->Cliente(), {"/srv/tpv", "/index.php"}));
    fastcgi::anadirFinDeFlujo(esperado, fastcgi::Tipo::Entrada, 1);
    EXPECT_TRUE(php.Recibido() == esperado);
  }
}

// A responder that cannot give a page: the 502 with the caller's text while nothing was sent
// (no responder, a cut before the head or before the first piece, an END_REQUEST without a
// head or that refuses the request), a dropped connection without the last chunk once the
// answer had begun. Never a whole page.
TEST_F(ReenvioFastcgiPrueba, RespuestasQueNoTerminan) {
  const std::string cabeza = "Content-Type: text/html\r\n\r\n";
  const struct Caso {
    const char* nombre;
    std::optional<std::string> respuesta;  // none: nothing listens
    bool cortada;                          // else the 502
    std::size_t cuerpoVisto = 0;           // what the client got of a cut body, at least
  } casos[] = {
      {"nadie escucha", std::nullopt, false},
      {"nada", "", false},
      {"media cabecera", salida("Content-Type: te"), false},
      {"cabecera sin cuerpo", salida(cabeza), false},
      {"cabecera y algo de cuerpo", salida(cabeza + "<p>me"), false},
      {"medio registro", salida(cabeza + "<p>").substr(0, 12), false},
      {"fin sin cabecera", salida("Content-Type: te") + fin(), false},
      {"fin que rechaza", fin(/*OVERLOADED*/ 2), false},
      {"tras el primer trozo", salida(cabeza + patron(100 * 1000)), true, 100 * 1000},
      {"a mitad de un registro", salida(cabeza + patron(100 * 1000)).substr(0, 90 * 1000), true,
       64 * 1024},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    devueltos_ = 0;
    listo_ = {};
    visto_ = {};
    std::optional<Respondedor> php;
    if (caso.respuesta) php.emplace(*caso.respuesta);
    const Visto v = correr(kGet, php ? php->Puerto() : puertoCerrado());
    EXPECT_EQ(v.enMemoria, !caso.cortada);
    EXPECT_EQ(devueltos_, 1);
    if (caso.cortada) {
      EXPECT_EQ(v.resultado, ResultadoProxy::Cortado);
      EXPECT_FALSE(v.leida.entera) << "a cut answer reached the client as a whole one";
      EXPECT_EQ(v.leida.r.result_int(), 200u);
      EXPECT_GE(v.leida.r.body().size(), caso.cuerpoVisto);
      EXPECT_EQ(c_->Anotado().respondidas, std::vector<bool>{false});
    } else {
      EXPECT_EQ(v.resultado, ResultadoProxy::SinBackend);
      ASSERT_TRUE(v.leida.entera) << v.recibido;
      EXPECT_EQ(v.leida.r.result_int(), 502u);
      EXPECT_EQ(v.leida.r.body(), "sin php\n");
    }
  }
}

// A HEAD gets the head only, with the length PHP gave, through the streamed way; the
// responder's end was waited for on the strand and the backend went back then.
TEST_F(ReenvioFastcgiPrueba, HeadSoloLaCabeza) {
  Respondedor php(salida("Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhola\n") + fin());
  const Visto v = correr(kHead, php.Puerto());
  EXPECT_FALSE(v.enMemoria);
  EXPECT_EQ(v.devueltosAlListo, 1);
  EXPECT_EQ(devueltos_, 1);
  EXPECT_EQ(v.resultado, ResultadoProxy::Completo);
  ASSERT_TRUE(v.leida.entera) << v.recibido;
  EXPECT_EQ(v.leida.r.result_int(), 200u);
  EXPECT_EQ(v.leida.r[http::field::content_length], "5");
  EXPECT_EQ(v.recibido.find("hola"), std::string::npos) << v.recibido;
}

// The client goes away: while the responder has not answered (the connection closes, and
// the forward ends at once), and while a long answer streams (the handler's write fails).
// Either way the responder sees its connection closed and the backend comes back once.
TEST_F(ReenvioFastcgiPrueba, ElClienteSeVa) {
  {
    SCOPED_TRACE("antes de la respuesta");
    Respondedor mudo("", /*esperar=*/true);
    iniciar(kGet, mudo.Puerto());
    for (int i = 0; i < 200 && !mudo.Pedido(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(mudo.Pedido()) << "the request never reached the responder";
    EXPECT_FALSE(visto_.listo);
    c_->EnElHilo([&] {
      r_->Cancelar();
      c_->CerrarPorFuera();
    });
    ASSERT_TRUE(esperarListo()) << "the forward did not end";
    EXPECT_EQ(devueltos_, 1);
    for (int i = 0; i < 200 && !mudo.VioCierre(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(mudo.VioCierre());
    TearDown();
  }
  {
    SCOPED_TRACE("a mitad del flujo");
    devueltos_ = 0;
    listo_ = {};
    visto_ = {};
    Respondedor php(salida("\n" + patron(16 << 20)) + fin(), /*esperar=*/true);
    iniciar(kGet, php.Puerto());
    ASSERT_TRUE(esperarListo());
    ASSERT_FALSE(visto_.enMemoria);
    std::thread manejador(
        [&] { x_->Atender([&](Intercambio& x) { visto_.resultado = r_->Entregar(x); }); });
    EXPECT_EQ(c_->Recibir(5s, 1000).size(), 1000u);
    c_->Extremo().set_option(asio::socket_base::linger(true, 0));
    c_->Extremo().close();
    manejador.join();
    EXPECT_EQ(visto_.resultado, ResultadoProxy::Cortado);
    EXPECT_EQ(devueltos_, 1);
    for (int i = 0; i < 200 && !php.VioCierre(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(php.VioCierre());
    r_.reset();
    EXPECT_EQ(devueltos_, 1);
  }
}

// STDERR goes to the caller in lines, wherever the records split them, without their ends;
// a line too long comes in pieces, and past the bound what is left out is said once; a line
// the caller fails to take costs neither the next lines nor the answer.
TEST_F(ReenvioFastcgiPrueba, ErroresEnLineas) {
  const struct Caso {
    const char* nombre;
    std::string respuesta;
    std::vector<std::string> lineas;
  } casos[] = {
      {"partidas",
       errores("PHP Warning: uno\nPHP No") + salida("\n") + errores("tice: dos\r\n\nsin fin") +
           salida("ok") + fin(),
       {"PHP Warning: uno", "PHP Notice: dos", "sin fin"}},
      {"larga",
       errores(std::string(kMaxLineaErrores + 10, 'l') + "\n") + salida("\n") + fin(),
       {std::string(kMaxLineaErrores, 'l'), std::string(10, 'l')}},
      {"demasiadas", errores(std::string(kMaxErrores + 100, 'x')) + salida("\n") + fin(), {}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    devueltos_ = 0;
    listo_ = {};
    visto_ = {};
    lineas_.clear();
    Respondedor php(caso.respuesta);
    const Visto v = correr(kGet, php.Puerto());
    EXPECT_EQ(v.resultado, ResultadoProxy::Completo);
    if (caso.lineas.empty()) {
      std::size_t total = 0;
      for (std::size_t i = 0; i + 1 < lineas_.size(); ++i) {
        EXPECT_LE(lineas_[i].size(), kMaxLineaErrores);
        total += lineas_[i].size();
      }
      EXPECT_EQ(total, kMaxErrores);
      ASSERT_FALSE(lineas_.empty());
      EXPECT_NE(lineas_.back().find("100 bytes"), std::string::npos) << lineas_.back();
    } else {
      EXPECT_EQ(lineas_, caso.lineas);
    }
  }
}

}  // namespace
}  // namespace bv
