#include "http/conexion.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cstdint>
#include <limits>

#include "http/archivo_envio.h"

namespace bv::detalle {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

bool esFinDeConexion(const error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof ||
         ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
         ec == asio::error::bad_descriptor || ec == asio::error::shut_down ||
         ec == asio::error::broken_pipe || ec == http::error::partial_message;
}

// Whether an answer's own Connection header lets the connection stay open.
bool mantiene(const CabecerasSalientes& c) {
  const auto it = c.find(http::field::connection);
  if (it == c.end()) return true;  // the request decides
  bool cierra = false, sigue = false;
  for (const auto& t : http::token_list{it->value()}) {
    if (beast::iequals(t, "close")) cierra = true;
    if (beast::iequals(t, "keep-alive")) sigue = true;
  }
  return !cierra && (c.version() >= 11 || sigue);
}

}  // namespace

Conexion::Conexion(std::shared_ptr<Servicio> servicio, tcp::socket socket)
    : servicio_(std::move(servicio)),
      socket_(std::move(socket)),
      temporizador_(socket_.get_executor()),
      intercambio_(*this, servicio_->op.tiempoSinDatos),
      archivo_(*this, servicio_->archivos, servicio_->abiertos, servicio_->op.tiempoSinDatos),
      reenvio_(*this, servicio_->reenvio) {
  error_code ec;
  const auto punto = socket_.remote_endpoint(ec);
  if (!ec) cliente_ = punto.address().to_string() + ":" + std::to_string(punto.port());
}

Conexion::~Conexion() {
  if (alta_) servicio_->Baja(*alta_);
}

void Conexion::Iniciar(ListaConexiones::iterator alta) {
  alta_ = alta;
  asio::dispatch(socket_.get_executor(), [yo = shared_from_this()] { yo->siguientePeticion(); });
}

void Conexion::Cerrar() {
  asio::post(socket_.get_executor(), [yo = shared_from_this()] { yo->CerrarYa(); });
}

std::size_t Conexion::EscribirSinEsperar(std::string_view a, std::string_view b) {
  Llave l(descriptor_mu_);
  if (cerrada_) return 0;
  auto n = ArchivoEnvio::EnviarSinEsperar(socket_.native_handle(), a, b, false);
  return n && *n ? **n : 0;
}

void Conexion::Encargar(Manejador m) {
  const bool encargado = servicio_->manejadores->Encargar(
      [yo = shared_from_this(), m = std::move(m)] { yo->intercambio_.Atender(m); });
  if (!encargado) CerrarYa();
}

void Conexion::AtenderAqui(const Manejador& m) { intercambio_.Atender(m); }

void Conexion::PrepararCabeceras(CabecerasSalientes& c) {
  c.version(Peticion().version());
  const bool seguir = lector_->get().keep_alive() && mantiene(c) && lector_->is_done();
  if (!seguir) {
    c.set(http::field::connection, "close");
  } else if (c.version() < 11) {
    c.set(http::field::connection, "keep-alive");
  }
  seguir_ = seguir;
}

// The next request of the connection, after an idle wait when nothing of it has arrived yet.
void Conexion::siguientePeticion() {
  if (cerrada_) return;
  lector_.emplace();
  lector_->header_limit(limites::kMaxCabeceras);
  lector_->body_limit(std::numeric_limits<std::uint64_t>::max());  // each handler sets its own
  if (buffer_.size() > 0) return leerCabeceras();
  Plazo(servicio_->op.tiempoInactivo);
  socket_.async_read_some(buffer_.prepare(4096),
                          [yo = shared_from_this()](error_code ec, std::size_t n) {
                            yo->SinPlazo();
                            if (ec) return yo->CerrarYa();
                            yo->buffer_.commit(n);
                            yo->leerCabeceras();
                          });
}

void Conexion::leerCabeceras() {
  // A request's head nearly always arrives in one piece: parsed here, without another turn
  // of the loop. The parser takes nothing from an incomplete head.
  if (buffer_.size() > 0) {
    error_code ec;
    buffer_.consume(lector_->put(buffer_.data(), ec));
    if (ec != http::error::need_more) return cabecerasLeidas(ec);
  }
  Plazo(servicio_->op.tiempoCabeceras);
  http::async_read_header(socket_, buffer_, *lector_,
                          [yo = shared_from_this()](error_code ec, std::size_t) {
                            yo->SinPlazo();
                            yo->cabecerasLeidas(ec);
                          });
}

void Conexion::cabecerasLeidas(error_code ec) {
  if (ec == http::error::header_limit) {
    return rechazar(http::status::request_header_fields_too_large, "Cabeceras demasiado grandes");
  }
  if (ec && esFinDeConexion(ec)) return CerrarYa();
  if (ec || !cabecerasValidas(Peticion()))
    return rechazar(http::status::bad_request, "Petición no válida");
  seguir_ = false;
  intercambio_.Reiniciar();
  if (archivo_.Servir()) return;
  if (reenvio_.Iniciar()) return;
  // The server's own handler is taken from the shared state when the thread runs, not
  // copied for every request.
  const bool encargado = servicio_->manejadores->Encargar(
      [yo = shared_from_this()] { yo->intercambio_.Atender(yo->servicio_->manejador); });
  if (!encargado) CerrarYa();
}

void Conexion::Respondida(bool seguir) {
  if (!seguir || cerrada_) return CerrarYa();
  if (!lector_->is_done()) return descartar();
  if (!seguir_) return CerrarYa();
  siguientePeticion();
}

// An answer of the server itself, then closing (after what is still coming is thrown away).
void Conexion::rechazar(http::status estado, std::string_view mensaje) {
  auto r = std::make_shared<RespuestaSaliente>(estado, 11);
  r->set(http::field::content_type, "text/plain; charset=utf-8");
  r->set("X-Content-Type-Options", "nosniff");
  r->body() = std::string(mensaje) + "\n";
  r->keep_alive(false);
  r->prepare_payload();
  Plazo(servicio_->op.tiempoSinDatos);
  http::async_write(socket_, *r, [yo = shared_from_this(), r](error_code ec, std::size_t) {
    yo->SinPlazo();
    if (ec) return yo->CerrarYa();
    yo->descartar();
  });
}

// Lingering close: no more sending, and what the client still sends is read and thrown
// away until it stops or kTiempoDescarte passes; closing with unread data would reset the
// connection and could destroy the answer before the client reads it.
void Conexion::descartar() {
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return CerrarYa();
  Plazo(servicio_->op.tiempoDescarte);
  tirar();
}

void Conexion::tirar() {
  // The deadline set by descartar stays: it bounds the whole lingering close.
  socket_.async_read_some(asio::buffer(basura_),
                          [yo = shared_from_this()](error_code ec, std::size_t) {
                            if (ec) return yo->CerrarYa();
                            yo->tirar();
                          });
}

void Conexion::Plazo(std::chrono::milliseconds d) {
  vence_ = RelojReal().AhoraMonotono() + d;
  if (vence_ < armadoPara_) armar(vence_);
}

void Conexion::armar(Monotono t) {
  armadoPara_ = t;
  temporizador_.expires_at(t);  // a wait set for later ends with operation_aborted
  temporizador_.async_wait([w = weak_from_this(), t](error_code ec) {
    auto yo = w.lock();
    if (!yo || ec || yo->armadoPara_ != t) return;
    yo->armadoPara_ = kNunca;
    if (yo->cerrada_ || yo->vence_ == kNunca) return;
    if (RelojReal().AhoraMonotono() >= yo->vence_) return yo->CerrarYa();
    yo->armar(yo->vence_);
  });
}

void Conexion::CerrarYa() {
  reenvio_.Cancelar();
  Llave l(descriptor_mu_);
  cerrada_ = true;
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_both, ec);
  socket_.close(ec);
}

}  // namespace bv::detalle
