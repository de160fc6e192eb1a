// The forward from the I/O thread alone, on a fake connection (cauce_falso.h) and against
// small backends on loopback: what it leaves to the handler untouched, which way the answer
// is handed over (here when it is whole in memory, to a handler thread when not), and the
// backend given back exactly once, also when the connection closes while it waits.
#include "http/proxy_directo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <stdexcept>
#include <thread>

#include "base/cerrojo.h"
#include "http/cauce_falso.h"

namespace bv {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using prueba::CauceFalso;

// A backend on loopback for one request: it answers `respuesta` and closes, or, with none,
// keeps the connection open without a word until it is destroyed. It keeps the request's
// head it was sent.
class Backend {
 public:
  explicit Backend(std::optional<std::string> respuesta)
      : aceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)), respuesta_(std::move(respuesta)) {
    hilo_ = std::thread([this] {
      boost::system::error_code ec;
      aceptor_.accept(s_, ec);
      if (ec || fin_) return;
      asio::streambuf entrada;
      asio::read_until(s_, entrada, "\r\n\r\n", ec);
      {
        Llave l(pedida_mu_);
        pedida_.assign(asio::buffers_begin(entrada.data()), asio::buffers_end(entrada.data()));
      }
      if (respuesta_) asio::write(s_, asio::buffer(*respuesta_), ec);
    });
  }
  ~Backend() {
    fin_ = true;
    // An accept that still waits ends on this connection.
    tcp::socket s(io_);
    boost::system::error_code ec;
    s.connect(aceptor_.local_endpoint(), ec);
    hilo_.join();
  }
  unsigned short Puerto() const { return aceptor_.local_endpoint().port(); }
  std::string Pedida() {
    Llave l(pedida_mu_);
    return pedida_;
  }

 private:
  asio::io_context io_;
  tcp::acceptor aceptor_;
  tcp::socket s_{io_};
  const std::optional<std::string> respuesta_;
  std::atomic<bool> fin_{false};
  Cerrojo pedida_mu_;  // guards pedida_
  std::string pedida_ BV_GUARDADO_POR(pedida_mu_);
  std::thread hilo_;  // last: it starts once the rest exists
};

// A port on loopback where nothing listens.
unsigned short puertoCerrado() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

// What the handler the forward hands over does with an exchange: the answer, whole or
// streamed, kept for the test.
class Grabador final : public Intercambio {
 public:
  explicit Grabador(const CabecerasEntrantes& p) : p_(p) {}
  const CabecerasEntrantes& Peticion() const override { return p_; }
  std::string Cliente() const override { return "127.0.0.1:50000"; }
  bool TieneCuerpo() const override { return false; }
  Resultado<std::size_t> Leer(char*, std::size_t) override { return std::size_t{0}; }
  Hecho Responder(RespuestaSaliente r) override {
    if (empezada_) return Error("respuesta ya empezada");
    empezada_ = terminada_ = true;
    estado_ = r.result_int();
    cuerpo_ = r.body();
    return {};
  }
  Hecho Empezar(CabecerasSalientes c) override {
    if (empezada_) return Error("respuesta ya empezada");
    empezada_ = true;
    estado_ = c.result_int();
    return {};
  }
  Hecho Escribir(std::string_view trozo) override {
    if (!empezada_ || terminada_) return Error("no hay respuesta abierta");
    cuerpo_ += trozo;
    return {};
  }
  Hecho Terminar() override {
    if (!empezada_ || terminada_) return Error("no hay respuesta abierta");
    terminada_ = true;
    return {};
  }
  bool Empezada() const override { return empezada_; }
  std::stop_token SeFue() override { return parada_.get_token(); }

  bool terminada_ = false;
  unsigned estado_ = 0;
  std::string cuerpo_;

 private:
  const CabecerasEntrantes& p_;
  bool empezada_ = false;
  std::stop_source parada_;
};

class ProxyDirecto : public testing::Test {
 protected:
  // The part built on a fake connection for this request; whether it took the request.
  bool iniciar(const std::string& cabeza, ReenvioDirecto r) {
    reenvio_ = std::move(r);
    c_ = std::make_unique<CauceFalso>(cabeza);
    EXPECT_TRUE(c_->CabezaValida()) << cabeza;
    parte_.emplace(*c_, reenvio_);
    bool iniciado = false;
    c_->EnElHilo([&] { iniciado = parte_->Iniciar(); });
    return iniciado;
  }
  // A backend on that port, counted back in devueltos_.
  ReenvioDirecto hacia(unsigned short puerto) {
    return [this, puerto](const CabecerasEntrantes&) -> std::optional<Reenvio> {
      return Reenvio{puerto, "sin backend", {}, [this] { ++devueltos_; }};
    };
  }
  void TearDown() override {
    c_.reset();  // first: what the part left pending never runs
    parte_.reset();
  }
  void sinRetenciones() {
    for (int i = 0; i < 200 && c_->Retenciones() > 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(c_->Retenciones(), 0);
  }
  void devueltoUnaVez() {
    for (int i = 0; i < 200 && devueltos_ == 0; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);  // and not a second time
    EXPECT_EQ(devueltos_, 1);
  }

  const std::string kPedir = "GET /x HTTP/1.1\r\nHost: x\r\n\r\n";
  std::atomic<int> devueltos_{0};
  ReenvioDirecto reenvio_;
  std::unique_ptr<CauceFalso> c_;
  std::optional<detalle::ReenvioEnCurso> parte_;
};

// What cannot be forwarded from here goes to the handler with the connection as it was:
// nothing handed over, nothing finished, nothing holding it, no backend taken.
TEST_F(ProxyDirecto, LoQueNoSeReenviaQuedaParaElManejador) {
  Backend backend(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  struct Caso {
    const char* nombre;
    std::string cabeza;
    ReenvioDirecto reenvio;
  };
  const Caso casos[] = {
      {"sin reenvío", kPedir, {}},
      {"con cuerpo", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\n", hacia(backend.Puerto())},
      {"ningún backend libre", kPedir, [](const CabecerasEntrantes&) { return std::optional<Reenvio>(); }},
      {"una búsqueda que lanza", kPedir,
       [](const CabecerasEntrantes&) -> std::optional<Reenvio> { throw std::runtime_error("roto"); }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    EXPECT_FALSE(iniciar(caso.cabeza, caso.reenvio));
    const auto notas = c_->Anotado();
    EXPECT_EQ(notas.aqui + notas.encargos, 0);
    EXPECT_FALSE(notas.Terminada());
    EXPECT_EQ(c_->Retenciones(), 0);
  }
  EXPECT_EQ(devueltos_, 0);
}

// The answer goes to the handler here when it is whole in memory (a short page, the 502 of a
// backend that is not there), to a handler thread when more must still be read; either way
// it arrives whole, and the backend comes back once the handler has it.
TEST_F(ProxyDirecto, LaRespuestaSeEntregaPorSuCamino) {
  const std::string largo(1 << 20, 'l');
  struct Caso {
    const char* nombre;
    std::optional<std::string> respuesta;  // none: no backend listens
    bool aqui;
    unsigned estado;
    std::string cuerpo;
  };
  const Caso casos[] = {
      {"corta", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true, 200, "ok"},
      {"sin backend", std::nullopt, true, 502, "sin backend\n"},
      {"larga", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(largo.size()) + "\r\n\r\n" + largo, false, 200,
       largo},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    devueltos_ = 0;
    std::optional<Backend> backend;
    if (caso.respuesta) backend.emplace(*caso.respuesta);
    ASSERT_TRUE(iniciar(kPedir, hacia(backend ? backend->Puerto() : puertoCerrado())));
    auto m = c_->EsperarEntrega(5s);
    ASSERT_TRUE(m);
    const auto notas = c_->Anotado();
    EXPECT_EQ(notas.aqui, caso.aqui ? 1 : 0);
    EXPECT_EQ(notas.encargos, caso.aqui ? 0 : 1);
    {
      Grabador x(c_->Peticion());
      (*m)(x);
      m.reset();
      EXPECT_TRUE(x.terminada_);
      EXPECT_EQ(x.estado_, caso.estado);
      EXPECT_TRUE(x.cuerpo_ == caso.cuerpo) << x.cuerpo_.size() << " bytes";
    }
    if (backend) {
      const std::string pedida = backend->Pedida();
      EXPECT_TRUE(pedida.starts_with("GET /x HTTP/1.1\r\n")) << pedida;
      EXPECT_NE(pedida.find("X-Forwarded-For: 127.0.0.1\r\n"), std::string::npos) << pedida;
    }
    devueltoUnaVez();
    sinRetenciones();
  }
}

// The connection closes while the backend has not answered: the forward ends at once,
// nothing is handed over to the closed connection, and the backend comes back once.
TEST_F(ProxyDirecto, UnaConexionQueSeCierraMientrasEsperaDevuelveElBackend) {
  Backend mudo(std::nullopt);
  ASSERT_TRUE(iniciar(kPedir, hacia(mudo.Puerto())));
  for (int i = 0; i < 200 && mudo.Pedida().empty(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(mudo.Pedida().empty()) << "the request never reached the backend";
  // As the connection closes: the forward first, then the socket.
  c_->EnElHilo([&] {
    parte_->Cancelar();
    c_->CerrarPorFuera();
  });
  EXPECT_FALSE(c_->EsperarEntrega(300ms)) << "an answer handed to a closed connection";
  devueltoUnaVez();
  sinRetenciones();
}

}  // namespace
}  // namespace bv
