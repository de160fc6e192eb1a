// The forward from the I/O thread alone, on a fake connection (cauce_falso.h) and against
// small backends on loopback: what it leaves to the handler untouched, which way the answer
// is handed over (here when it is whole in memory, to a handler thread when not), the
// request that waits its turn for a backend, and the backend given back exactly once, also
// when the connection closes while it waits or before its turn comes.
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
#include "http/apoyo_respuesta.h"
#include "http/cauce_falso.h"

namespace bv {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using prueba::CauceFalso;
using prueba::puertoCerrado;

// A backend on loopback for one request: it answers `respuesta` and closes, or, with none,
// keeps the connection open without a word until it is destroyed. It keeps the request's
// head it was sent.
class Backend {
 public:
  explicit Backend(std::optional<std::string> respuesta)
      : aceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
        respuesta_(std::move(respuesta)) {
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
    return [this, puerto](const CabecerasEntrantes&, const EntregaReenvio&) -> AnteReenvio {
      return backendEn(puerto);
    };
  }
  Reenvio backendEn(unsigned short puerto) {
    return Reenvio{puerto, "sin backend", {}, [this] { ++devueltos_; }, {}};
  }
  // Every backend busy: a turn, whose delivery the test keeps in entregar_ and whose giving
  // up is counted in abandonos_ (answered with `abandonable`).
  ReenvioDirecto enTurno(bool abandonable = true) {
    return [this, abandonable](const CabecerasEntrantes&,
                               const EntregaReenvio& entregar) -> AnteReenvio {
      entregar_ = entregar;
      return TurnoReenvio{[this, abandonable] {
        ++abandonos_;
        return abandonable;
      }};
    };
  }
  void TearDown() override {
    c_.reset();  // first: what the part left pending never runs
    parte_.reset();
  }
  void sinRetenciones() { EXPECT_EQ(c_->RetencionesAlFinal(), 0); }
  void devueltoUnaVez() {
    for (int i = 0; i < 200 && devueltos_ == 0; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);  // and not a second time
    EXPECT_EQ(devueltos_, 1);
  }

  const std::string kPedir = "GET /x HTTP/1.1\r\nHost: x\r\n\r\n";
  std::atomic<int> devueltos_{0};
  std::atomic<int> abandonos_{0};
  EntregaReenvio entregar_;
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
      {"con cuerpo", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\n",
       hacia(backend.Puerto())},
      {"el backend no lo toma", kPedir,
       [](const CabecerasEntrantes&, const EntregaReenvio&) { return AnteReenvio(); }},
      {"una búsqueda que lanza", kPedir,
       [](const CabecerasEntrantes&, const EntregaReenvio&) -> AnteReenvio {
         throw std::runtime_error("roto");
       }},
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
      {"larga",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(largo.size()) + "\r\n\r\n" + largo,
       false, 200, largo},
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

// Every backend busy: the request waits its turn holding the connection and no thread; when
// a backend comes, from another thread, the request goes to it as if it had been free.
TEST_F(ProxyDirecto, UnaPeticionEsperaSuTurnoYSeReenviaCuandoLlega) {
  Backend backend(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  ASSERT_TRUE(iniciar(kPedir, enTurno()));
  EXPECT_FALSE(c_->EsperarEntrega(100ms)) << "handed over before its turn";
  EXPECT_GE(c_->Retenciones(), 1) << "nothing holds a connection waiting its turn";
  ASSERT_TRUE(entregar_);
  std::thread([&] { entregar_(backendEn(backend.Puerto())); }).join();
  auto m = c_->EsperarEntrega(5s);
  ASSERT_TRUE(m);
  {
    Grabador x(c_->Peticion());
    (*m)(x);
    m.reset();
    EXPECT_EQ(x.estado_, 200u);
    EXPECT_EQ(x.cuerpo_, "ok");
  }
  EXPECT_TRUE(backend.Pedida().starts_with("GET /x HTTP/1.1\r\n"));
  devueltoUnaVez();
  EXPECT_EQ(abandonos_, 0);
  c_->EnElHilo([&] { c_->CerrarPorFuera(); });  // ends the watch on the client
  sinRetenciones();
}

// A client that goes away while its request waits gives the turn up and the connection
// closes: no backend is ever taken for it.
TEST_F(ProxyDirecto, ElClienteQueSeVaDejaSuTurno) {
  ASSERT_TRUE(iniciar(kPedir, enTurno()));
  c_->Extremo().close();
  ASSERT_TRUE(c_->EsperarFin(5s)) << "the client's going was not seen";
  EXPECT_EQ(c_->Anotado().cierres, 1);
  EXPECT_EQ(abandonos_, 1);
  EXPECT_FALSE(c_->EsperarEntrega(50ms));
  sinRetenciones();
  EXPECT_EQ(devueltos_, 0);
}

// The backend was already on its way when the connection closed (the turn could no longer be
// given up): it arrives at a closed connection, or after it is gone, and goes straight back.
TEST_F(ProxyDirecto, UnBackendQueLlegaTrasElCierreVuelve) {
  for (const bool conexionDestruida : {false, true}) {
    SCOPED_TRACE(conexionDestruida ? "conexión destruida" : "conexión cerrada");
    devueltos_ = abandonos_ = 0;
    ASSERT_TRUE(iniciar(kPedir, enTurno(/*abandonable=*/false)));
    c_->EnElHilo([&] {
      parte_->Cancelar();
      c_->CerrarPorFuera();
    });
    EXPECT_EQ(abandonos_, 1);
    if (conexionDestruida) {
      c_.reset();
      parte_.reset();
    }
    entregar_(backendEn(puertoCerrado()));
    if (!conexionDestruida) {
      EXPECT_FALSE(c_->EsperarEntrega(100ms)) << "an answer handed to a closed connection";
    }
    devueltoUnaVez();
  }
}

}  // namespace
}  // namespace bv
