#include "http/archivo_directo.h"

#include <algorithm>
#include <boost/asio/write.hpp>
#include <ctime>
#include <exception>
#include <string_view>

#include "http/archivo_estatico.h"
#include "http/estatico.h"

namespace bv::detalle {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {
constexpr std::size_t kTrozoArchivo = 64 * 1024;
}  // namespace

bool EnvioArchivo::Servir() {
  const auto& p = c_.Peticion();
  const bool esHead = p.method() == http::verb::head;
  if (!archivos_ || !c_.Lector().is_done() || !(esHead || p.method() == http::verb::get))
    return false;
  std::string ruta;
  try {
    ruta = archivos_(p);
  } catch (const std::exception&) {
    return false;
  }
  if (ruta.empty()) return false;
  auto abierto = abiertos_.Abrir(ruta);
  if (!abierto) return false;
  archivo_ = std::move(*abierto);
  const ArchivoEnvio& f = archivo_->archivo;
  if (p.find(http::field::if_modified_since) == p.end() && p.find(http::field::range) == p.end()) {
    // The whole file, as nearly every request asks: the head is the kept lines and whatever
    // the connection adds (Connection), with no header object built for it.
    CabecerasSalientes conexion;
    c_.PrepararCabeceras(conexion);
    cabecera_.clear();
    cabecera_ += conexion.version() >= 11 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.0 200 OK\r\n";
    cabecera_ += archivo_->campos;
    anadirCampos(cabecera_, conexion);
    cabecera_ += "\r\n";
    desde_ = 0;
    quedan_ = esHead ? 0 : f.Tamano();
    enviarCabecera();
    return true;
  }
  PlanArchivo plan = planArchivo(p, archivo_->tipo, f.Tamano(), f.Modificado(), std::time(nullptr));
  c_.PrepararCabeceras(plan.cabeceras);
  const bool cuerpo = !esHead && !sinCuerpo(plan.cabeceras.result());
  if (sinCuerpo(plan.cabeceras.result())) plan.cabeceras.erase(http::field::content_length);
  desde_ = plan.desde;
  quedan_ = cuerpo ? plan.longitud : 0;
  // The text of a 416 goes with the headers; the file's bytes follow them.
  cabecera_ = textoCabecera(plan.cabeceras);
  if (cuerpo && quedan_ == 0) cabecera_ += plan.texto;
  enviarCabecera();
  return true;
}

// The head, straight into the socket, which nearly always takes it whole; what it does not
// take goes by an asynchronous write. Then the file.
void EnvioArchivo::enviarCabecera() {
  auto& socket = c_.Socket();
  if (!noBloqueante_) {
    error_code ec;
    socket.native_non_blocking(true, ec);  // a system call: once
    noBloqueante_ = !ec;
  }
  if (noBloqueante_) {
    auto r = ArchivoEnvio::EnviarSinEsperar(socket.native_handle(), cabecera_, {}, quedan_ > 0);
    if (r) {
      if (!*r) return c_.CerrarYa();
      if (**r == cabecera_.size()) return enviar();
      cabecera_.erase(0, **r);
    }
  }
  c_.Plazo(tiempoSinDatos_);
  asio::async_write(socket, asio::buffer(cabecera_),
                    [this, yo = c_.Retener()](error_code ec, std::size_t) {
                      c_.SinPlazo();
                      if (ec) return c_.CerrarYa();
                      enviar();
                    });
}

// The rest of the file; then the next request or the end.
void EnvioArchivo::enviar() {
  auto& socket = c_.Socket();
  while (quedan_ > 0) {
    const auto pedir = static_cast<std::size_t>(std::min<std::uint64_t>(quedan_, 1u << 30));
    error_code ec;
    if (!noBloqueante_) socket.native_non_blocking(true, ec);  // a system call: once
    noBloqueante_ = !ec;
    auto directo =
        ec ? std::nullopt : archivo_->archivo.EnviarA(socket.native_handle(), desde_, pedir);
    if (!directo) return enviarPorBuffer();
    // A file cut short while it goes out cannot keep its Content-Length: the connection is
    // dropped (EnviarA fails at the file's early end, as the read below ends on 0).
    if (!*directo) return c_.CerrarYa();
    if (**directo == 0) return esperarEscritura();
    desde_ += **directo;
    quedan_ -= **directo;
  }
  enviado();
}

void EnvioArchivo::enviarPorBuffer() {
  if (buffer_.size() < kTrozoArchivo) buffer_.resize(kTrozoArchivo);
  auto n = archivo_->archivo.LeerEn(
      desde_, buffer_.data(),
      static_cast<std::size_t>(std::min<std::uint64_t>(quedan_, buffer_.size())));
  if (!n || *n == 0) return c_.CerrarYa();
  c_.Plazo(tiempoSinDatos_);
  asio::async_write(c_.Socket(), asio::buffer(buffer_.data(), *n),
                    [this, yo = c_.Retener()](error_code ec, std::size_t t) {
                      c_.SinPlazo();
                      if (ec) return c_.CerrarYa();
                      desde_ += t;
                      quedan_ -= t;
                      if (quedan_ > 0) return enviarPorBuffer();
                      enviado();
                    });
}

// A client that stops taking the answer is closed when the deadline passes.
void EnvioArchivo::esperarEscritura() {
  c_.Plazo(tiempoSinDatos_);
  c_.Socket().async_wait(tcp::socket::wait_write, [this, yo = c_.Retener()](error_code ec) {
    c_.SinPlazo();
    if (ec || c_.Cerrada()) return c_.CerrarYa();
    enviar();
  });
}

void EnvioArchivo::enviado() {
  archivo_.reset();
  cabecera_.clear();
  // The request had no body: the connection goes on as the answer's headers said.
  c_.Respondida(true);
}

}  // namespace bv::detalle
