#include "http/servidor_http.h"

#include <boost/beast/core/flat_buffer.hpp>

namespace bv {

namespace asio = boost::asio;
using asio::ip::tcp;

RespuestaSaliente respuesta(const PeticionEntrante& p, http::status estado, std::string tipo,
                            std::string cuerpo) {
  RespuestaSaliente r{estado, p.version()};
  if (!tipo.empty()) r.set(http::field::content_type, tipo);
  r.keep_alive(p.keep_alive());
  r.body() = std::move(cuerpo);
  r.prepare_payload();
  return r;
}

ServidorHttp::ServidorHttp(std::unique_ptr<Escucha> escucha, Manejador manejador, Opciones opciones)
    : escucha_(std::move(escucha)),
      manejador_(std::move(manejador)),
      opciones_(opciones),
      puerto_(escucha_->Puerto()) {}

ServidorHttp::~ServidorHttp() { Parar(); }

void ServidorHttp::Servir() {
  for (;;) {
    tcp::socket s(escucha_->Contexto());
    boost::system::error_code ec;
    escucha_->Aceptor().accept(s, ec);
    recogerTerminadas();
    std::lock_guard l(conexiones_mu_);
    if (parado_) return;
    if (ec) continue;  // a client that gave up before we took it
    s.set_option(tcp::no_delay(true), ec);
    Conexion& c = conexiones_.emplace_back(Conexion{std::move(s), {}, false});
    c.hilo = std::thread([this, &c] { atender(c); });
  }
}

void ServidorHttp::atender(Conexion& c) {
  boost::beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> lector;
    lector.body_limit(opciones_.maxCuerpo);
    lector.header_limit(64 * 1024);
    boost::system::error_code ec;
    http::read(c.socket, buffer, lector, ec);
    if (ec == http::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
        ec == asio::error::bad_descriptor || ec == asio::error::shut_down) {
      break;
    }
    if (ec) {
      // Malformed or oversized request: say so once and hang up.
      const bool grande = ec == http::error::body_limit;
      PeticionEntrante vacia;
      auto r = respuesta(vacia, grande ? http::status::payload_too_large : http::status::bad_request,
                         "text/plain; charset=utf-8",
                         grande ? "Petición demasiado grande\n" : "Petición no válida\n");
      r.keep_alive(false);
      http::write(c.socket, r, ec);
      break;
    }
    const PeticionEntrante& p = lector.get();
    RespuestaSaliente r = manejador_(p);
    http::write(c.socket, r, ec);
    if (ec || !r.keep_alive()) break;
  }
  boost::system::error_code ec;
  c.socket.shutdown(tcp::socket::shutdown_both, ec);
  std::lock_guard l(conexiones_mu_);
  c.terminada = true;
}

void ServidorHttp::recogerTerminadas() {
  std::list<Conexion> terminadas;
  {
    std::lock_guard l(conexiones_mu_);
    for (auto it = conexiones_.begin(); it != conexiones_.end();) {
      auto siguiente = std::next(it);
      if (it->terminada) terminadas.splice(terminadas.end(), conexiones_, it);
      it = siguiente;
    }
  }
  for (auto& c : terminadas) c.hilo.join();
}

void ServidorHttp::Parar() {
  {
    std::lock_guard l(conexiones_mu_);
    if (parado_) return;
    parado_ = true;
    // A shutdown wakes a thread blocked reading its socket; closing would not.
    for (auto& c : conexiones_) {
      boost::system::error_code ec;
      c.socket.shutdown(tcp::socket::shutdown_both, ec);
    }
  }
  // Likewise a blocked accept only returns for a connection: make one.
  {
    boost::system::error_code ec;
    asio::io_context ctx;
    tcp::socket despertador(ctx);
    despertador.connect(tcp::endpoint(asio::ip::address_v4::loopback(), puerto_), ec);
  }
  std::list<Conexion> todas;
  {
    std::lock_guard l(conexiones_mu_);
    todas.swap(conexiones_);
  }
  for (auto& c : todas) c.hilo.join();
}

}  // namespace bv
