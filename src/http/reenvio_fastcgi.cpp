#include "http/reenvio_fastcgi.h"

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <algorithm>
#include <boost/asio/write.hpp>
#include <exception>

#include "http/intercambio_fastcgi.h"
#include "http/parametros_cgi.h"
#include "http/peticiones.h"

namespace bv {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The first piece waited for on the strand, as the HTTP forward's; what one read takes.
constexpr std::size_t kTrozo = 64 * 1024;
constexpr std::uint16_t kId = 1;

}  // namespace

ReenvioFastcgi::ReenvioFastcgi(asio::any_io_executor ejecutor, Reenvio&& destino)
    : buf_(new char[kTrozo]),
      aplicacion_(destino.fastcgi),
      errores_(aplicacion_->errores),
      destino_(std::move(destino)),
      socket_(std::move(ejecutor)) {
  receptor_.salida = [this](std::string_view trozo) -> Hecho {
    if (!cabecera_.Completa()) {
      auto resto = cabecera_.Dar(trozo);
      if (!resto) return resto.error();
      if (!*resto) return {};
      trozo = **resto;
    }
    if (!head_) cuerpo_.append(trozo);
    return {};
  };
  receptor_.errores = [this](std::string_view trozo) -> Hecho {
    errores_.Dar(trozo);
    return {};
  };
}

ReenvioFastcgi::~ReenvioFastcgi() { devolver(); }

void ReenvioFastcgi::devolver() {
  // The backend is given back only once its connection is closed: the next request must
  // find it with nothing of this one left.
  boost::system::error_code ec;
  socket_.close(ec);
  if (auto d = std::exchange(destino_.devolver, nullptr)) d();
}

void ReenvioFastcgi::Iniciar(const CabecerasEntrantes& peticion, std::string_view cliente,
                             std::function<void(bool)> listo) {
  peticion_ = &peticion;
  head_ = peticion.method() == http::verb::head;
  listo_ = std::move(listo);
  fastcgi::anadirInicio(salida_, kId, false);
  fastcgi::anadirParametros(
      salida_, kId,
      parametrosCgi(peticion, cliente,
                    DestinoCgi{aplicacion_->raiz, aplicacion_->guion, aplicacion_->nombre}));
  fastcgi::anadirFinDeFlujo(salida_, fastcgi::Tipo::Entrada, kId);
  conectarAlBackend(socket_, destino_.puerto, [yo = shared_from_this()](bool conectado) {
    if (!conectado) return yo->terminar(false);
    yo->escribir();
  });
}

// The whole request in one write: the responder starts on it without waiting for more.
void ReenvioFastcgi::escribir() {
  asio::async_write(socket_, asio::buffer(salida_),
                    [yo = shared_from_this()](const boost::system::error_code& e, std::size_t) {
                      if (e) return yo->terminar(false);
                      yo->salida_ = std::string();
                      yo->leer();
                    });
}

void ReenvioFastcgi::leer() {
  socket_.async_read_some(
      asio::buffer(buf_.get(), kTrozo),
      [yo = shared_from_this()](const boost::system::error_code& e, std::size_t n) {
        if (e || !yo->dar(n)) return yo->terminar(false);
        if (yo->bastante()) return yo->terminar(true);
        yo->leer();
      });
}

bool ReenvioFastcgi::dar(std::size_t n) {
  // Out of memory for the head or the body fails this answer, never the thread it runs on
  // (the strand's, which nothing above would catch it on).
  try {
    return static_cast<bool>(lector_.Dar(std::string_view(buf_.get(), n), receptor_));
  } catch (const std::exception&) {
    return false;
  }
}

// The whole answer, or a head and a piece of the body: a HEAD waits for the end, since what
// follows its head is thrown away and costs nothing to wait for.
bool ReenvioFastcgi::bastante() const {
  return lector_.Terminado() || (!head_ && cabecera_.Completa() && cuerpo_.size() >= kTrozo);
}

void ReenvioFastcgi::terminar(bool respondio) {
  // An answer that ended without a head, or that the responder could not give, is no page.
  fallido_ = !respondio || (lector_.Terminado() &&
                            (!cabecera_.Completa() ||
                             lector_.fin().estadoProtocolo != fastcgi::EstadoProtocolo::Completa));
  const bool entera = fallido_ || lector_.Terminado();
  if (entera) {
    // All the responder will say is here: it goes back now, while the answer is still on its
    // way to the client, so that the next request finds it at work instead of asleep.
    errores_.Fin();
    devolver();
  }
  auto listo = std::move(listo_);
  listo_ = nullptr;
  if (listo) listo(entera && (fallido_ || !head_));
}

void ReenvioFastcgi::Cancelar() {
  boost::system::error_code ec;
  socket_.close(ec);
}

ResultadoProxy ReenvioFastcgi::Entregar(Intercambio& x) {
  if (fallido_) return sinBackend(x, destino_.textoError);
  CabecerasSalientes cabeceras = std::move(cabecera_.cabeceras());
  quitarSaltoASalto(cabeceras);
  // An answer that is already whole goes out in one piece with its length, which saves the
  // client's connection a round of waits between threads for each piece and for the end.
  if (lector_.Terminado() && !head_) {
    cabeceras.erase(http::field::content_length);
    RespuestaSaliente entera(std::move(cabeceras));
    entera.body() = std::move(cuerpo_);
    (void)x.Responder(std::move(entera));
    return ResultadoProxy::Completo;
  }
  // PHP's own length is not trusted for a body still coming: chunks say where it ends, and
  // a responder that dies short of it leaves no last chunk. A HEAD keeps it, as it was said.
  if (!head_) cabeceras.erase(http::field::content_length);
  const ResultadoProxy r = seguir(x, std::move(cabeceras));
  errores_.Fin();
  devolver();
  return r;
}

// The rest of a streamed answer, read from the responder on this thread as it comes; a
// HEAD's ended on the strand.
ResultadoProxy ReenvioFastcgi::seguir(Intercambio& x, CabecerasSalientes cabeceras) {
  if (!x.Empezar(std::move(cabeceras))) return ResultadoProxy::Cortado;
  for (;;) {
    if (lector_.Terminado()) {
      // The rest is in memory: the responder goes back before the last piece goes out.
      errores_.Fin();
      devolver();
    }
    if (!cuerpo_.empty() && !x.Escribir(cuerpo_)) return ResultadoProxy::Cortado;
    cuerpo_.clear();
    if (lector_.Terminado()) break;
    boost::system::error_code ec;
    const std::size_t n = socket_.read_some(asio::buffer(buf_.get(), kTrozo), ec);
    if (ec || !dar(n)) return ResultadoProxy::Cortado;  // no last chunk: the client sees the cut
  }
  if (lector_.fin().estadoProtocolo != fastcgi::EstadoProtocolo::Completa) {
    return ResultadoProxy::Cortado;
  }
  if (!x.Terminar()) return ResultadoProxy::Cortado;
  return ResultadoProxy::Completo;
}

}  // namespace bv
