#include "http/proxy_inverso.h"

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/cerrojo.h"
#include "base/escucha.h"
#include "base/texto.h"
#include "http/juego_reenvio.h"
#include "http/peticiones.h"
#include "http/salto_a_salto.h"

namespace bv {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

template <bool EsPeticion>
void quitarSaltoASalto(http::header<EsPeticion>& h) {
  for (const std::string& n : nombradosPorConnection(h)) h.erase(n);
  for (auto it = h.begin(); it != h.end();)
    it = esDeUnSalto(it->name()) ? h.erase(it) : std::next(it);
}

constexpr std::size_t kTrozo = detalle::kTrozoReenvio;
using detalle::Prestado;

constexpr const char* kReenviadoPara = "X-Forwarded-For";

using LectorRespuesta = http::response_parser<http::buffer_body>;

// The request's head as the backend gets it.
http::request<http::empty_body> peticionHaciaAtras(const CabecerasEntrantes& entrada,
                                                   std::string_view clienteConPuerto, bool cuerpo) {
  http::request<http::empty_body> salida{CabecerasEntrantes(entrada)};
  quitarSaltoASalto(salida.base());
  // The front door has already answered any "100 Continue"; the backend gets the body at once.
  salida.erase(http::field::expect);
  salida.version(11);
  const std::string cliente = direccionSinPuerto(clienteConPuerto);
  if (auto previo = entrada.find(kReenviadoPara); previo != entrada.end()) {
    salida.set(kReenviadoPara, fmt::format("{}, {}", vista(previo->value()), cliente));
  } else {
    salida.set(kReenviadoPara, cliente);
  }
  if (cuerpo && entrada.find(http::field::content_length) == entrada.end()) {
    salida.set(http::field::transfer_encoding, "chunked");
  }
  return salida;
}

// A parser for the backend's answer to `entrada`, one per answer head (informational ones
// included).
void prepararLector(std::optional<LectorRespuesta>& p, const CabecerasEntrantes& entrada) {
  p.emplace();
  // No limit, said as the largest one: Boost 1.74 compares a length with an empty limit as
  // greater, so "none" refused every answer that gave its Content-Length.
  p->body_limit(std::numeric_limits<std::uint64_t>::max());
  p->header_limit(static_cast<std::uint32_t>(limites::kMaxCabeceras));
  if (entrada.method() == http::verb::head) p->skip(true);
}

bool informativa(const LectorRespuesta& p) { return p.get().result_int() / 100 == 1; }

// Whether the answer whose head was just read has a body that ends where the connection does.
bool hastaElCierre(const LectorRespuesta& p) {
  return !p.is_done() && !p.chunked() && !p.content_length().has_value();
}

// The answer once its head and its first `primeros` bytes (in buf, of kTrozo bytes) are in:
// whole when the backend has finished, which never waits; otherwise streamed on, reading the
// rest from s (a handler thread's wait).
ResultadoProxy entregar(Intercambio& x, tcp::socket& s, boost::beast::flat_buffer& entrada,
                        LectorRespuesta& p, char* buf, std::size_t primeros, bool hastaElCierre,
                        std::string_view textoError, const std::function<bool()>& murio) {
  const auto cortadaPorSuMuerte = [&] { return hastaElCierre && murio && murio(); };
  CabecerasSalientes cabeceras = p.get().base();
  quitarSaltoASalto(cabeceras);
  // An answer that is already whole goes out in one piece with its length, which saves the
  // client's connection a round of waits between threads for each piece and for the end.
  if (p.is_done() && x.Peticion().method() != http::verb::head) {
    if (cortadaPorSuMuerte()) return sinBackend(x, textoError);
    RespuestaSaliente entera(std::move(cabeceras));
    entera.body().assign(buf, primeros);
    (void)x.Responder(std::move(entera));
    return ResultadoProxy::Completo;
  }
  if (!x.Empezar(std::move(cabeceras))) return ResultadoProxy::Cortado;
  if (primeros > 0 && !x.Escribir(std::string_view(buf, primeros))) return ResultadoProxy::Cortado;
  boost::system::error_code ec;
  while (!p.is_done()) {
    p.get().body().data = buf;
    p.get().body().size = kTrozo;
    http::read(s, entrada, p, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return ResultadoProxy::Cortado;
    const std::size_t n = kTrozo - p.get().body().size;
    if (n > 0 && !x.Escribir(std::string_view(buf, n))) return ResultadoProxy::Cortado;
  }
  if (cortadaPorSuMuerte())
    return ResultadoProxy::Cortado;  // no last piece: the client sees the cut
  if (!x.Terminar()) return ResultadoProxy::Cortado;
  return ResultadoProxy::Completo;
}

}  // namespace

bool conectarEsperando(tcp::socket& s, unsigned short puerto) {
  boost::system::error_code ec;
  detalle::abrirNoHeredable(s, ec);
  if (!ec) s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), puerto), ec);
  if (ec) return false;
  // The head and the body go out in several writes.
  s.set_option(tcp::no_delay(true), ec);
  return true;
}

ResultadoProxy sinBackend(Intercambio& x, std::string_view textoError) {
  if (x.Empezada()) return ResultadoProxy::Cortado;
  (void)x.Responder(textoPlano(x.Peticion(), http::status::bad_gateway, textoError));
  return ResultadoProxy::SinBackend;
}

void quitarSaltoASalto(CabecerasSalientes& cabeceras) { quitarSaltoASalto<false>(cabeceras); }

void conectarAlBackend(tcp::socket& s, unsigned short puerto, std::function<void(bool)> listo) {
  const tcp::endpoint destino(asio::ip::address_v4::loopback(), puerto);
  boost::system::error_code ec;
  detalle::abrirNoHeredable(s, ec);
  if (!ec && detalle::conectarSinEsperar(s, destino, ec)) return listo(true);
  if (ec) {  // through the strand, as a failed connection would: never from inside this call
    asio::post(s.get_executor(), [listo = std::move(listo)] { listo(false); });
    return;
  }
  s.async_connect(destino,
                  [listo = std::move(listo)](const boost::system::error_code& e) { listo(!e); });
}

std::string direccionSinPuerto(std::string_view cliente) {
  if (!cliente.empty() && cliente.front() == '[') {
    const std::size_t cierre = cliente.find(']');
    return std::string(
        cliente.substr(1, cierre == std::string_view::npos ? std::string_view::npos : cierre - 1));
  }
  const std::size_t dos = cliente.find(':');
  // More than one colon without brackets is a bare IPv6 address: nothing to cut.
  if (dos == std::string_view::npos || cliente.find(':', dos + 1) != std::string_view::npos) {
    return std::string(cliente);
  }
  return std::string(cliente.substr(0, dos));
}

ResultadoProxy reenviar(Intercambio& x, unsigned short puerto, std::string_view textoError,
                        const std::function<bool()>& murio) {
  const CabecerasEntrantes& entrada = x.Peticion();
  const bool cuerpo = x.TieneCuerpo();
  http::request<http::empty_body> salida = peticionHaciaAtras(entrada, x.Cliente(), cuerpo);
  const bool troceado = salida.chunked();  // a body of unknown length goes on in chunks

  // A context and buffers of earlier forwards: setting up the system's poller and clearing
  // 128 KiB for each page cost more than the page's headers.
  Prestado juego;
  tcp::socket s(juego->io);
  if (!conectarEsperando(s, puerto)) return sinBackend(x, textoError);
  boost::system::error_code ec;

  http::request_serializer<http::empty_body> serie{salida};
  http::write_header(s, serie, ec);
  if (ec) return sinBackend(x, textoError);

  const std::unique_ptr<char[]>& buf = juego->buf;
  if (cuerpo) {
    for (;;) {
      auto n = x.Leer(buf.get(), kTrozo);
      if (!n) return ResultadoProxy::Cortado;  // the client's body broke: nothing to forward
      if (*n == 0) break;
      if (troceado) {
        const std::string marco = fmt::format("{:x}\r\n", *n);
        const std::array<asio::const_buffer, 3> partes{
            asio::buffer(marco), asio::buffer(buf.get(), *n), asio::buffer("\r\n", 2)};
        asio::write(s, partes, ec);
      } else {
        asio::write(s, asio::buffer(buf.get(), *n), ec);
      }
      if (ec) return sinBackend(x, textoError);
    }
    if (troceado) {
      asio::write(s, asio::buffer("0\r\n\r\n", 5), ec);
      if (ec) return sinBackend(x, textoError);
    }
  }

  boost::beast::flat_buffer& entradaBackend = juego->entrada;
  entradaBackend.clear();
  // Beast reads as much as the buffer holds, and an empty one holds 512 bytes: a page would
  // come in thirty reads.
  entradaBackend.reserve(kTrozo);
  std::optional<LectorRespuesta> p;
  do {  // informational answers are the backend's business, not the client's
    prepararLector(p, entrada);
    http::read_header(s, entradaBackend, *p, ec);
    if (ec) return sinBackend(x, textoError);
  } while (informativa(*p));
  const bool alCierre = hastaElCierre(*p);

  // Most pages fit in one buffer: read that much first.
  std::size_t primeros = 0;
  if (!p->is_done()) {
    p->get().body().data = buf.get();
    p->get().body().size = kTrozo;
    http::read(s, entradaBackend, *p, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return sinBackend(x, textoError);
    primeros = kTrozo - p->get().body().size;
  }
  return entregar(x, s, entradaBackend, *p, buf.get(), primeros, alCierre, textoError, murio);
}

ReenvioAsincrono::ReenvioAsincrono(asio::any_io_executor ejecutor, Reenvio&& destino)
    : buf_(new char[kTrozo]), destino_(std::move(destino)), socket_(std::move(ejecutor)) {}

ReenvioAsincrono::~ReenvioAsincrono() { devolver(); }

void ReenvioAsincrono::devolver() {
  // The backend is given back only once its connection is closed: the next request must
  // find it with nothing of this one left.
  boost::system::error_code ec;
  socket_.close(ec);
  if (auto d = std::exchange(destino_.devolver, nullptr)) d();
}

void ReenvioAsincrono::Iniciar(const CabecerasEntrantes& peticion, std::string_view cliente,
                               std::function<void(bool)> listo) {
  peticion_ = &peticion;
  listo_ = std::move(listo);
  salida_.emplace(peticionHaciaAtras(peticion, cliente, false));
  entrada_.reserve(kTrozo);
  conectarAlBackend(socket_, destino_.puerto, [yo = shared_from_this()](bool conectado) {
    if (!conectado) return yo->terminar(false);
    yo->escribirCabecera();
  });
}

// The head goes out in one write, before anything can be left unacknowledged: delaying
// small writes (Nagle) never holds it, and the socket keeps the system's default.
void ReenvioAsincrono::escribirCabecera() {
  serie_.emplace(*salida_);
  http::async_write_header(
      socket_, *serie_, [yo = shared_from_this()](const boost::system::error_code& e, std::size_t) {
        if (e) return yo->terminar(false);
        yo->leerCabecera();
      });
}

void ReenvioAsincrono::leerCabecera() {
  prepararLector(lector_, *peticion_);
  http::async_read_header(
      socket_, entrada_, *lector_,
      [yo = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
        if (ec) return yo->terminar(false);
        if (informativa(*yo->lector_)) return yo->leerCabecera();
        yo->hastaElCierre_ = hastaElCierre(*yo->lector_);
        if (yo->lector_->is_done()) return yo->terminar(true);
        yo->lector_->get().body().data = yo->buf_.get();
        yo->lector_->get().body().size = kTrozo;
        http::async_read(yo->socket_, yo->entrada_, *yo->lector_,
                         [yo](boost::system::error_code e, std::size_t) {
                           if (e == http::error::need_buffer) e = {};
                           if (e) return yo->terminar(false);
                           yo->primeros_ = kTrozo - yo->lector_->get().body().size;
                           yo->terminar(true);
                         });
      });
}

void ReenvioAsincrono::terminar(bool respondio) {
  fallido_ = !respondio;
  const bool enMemoria =
      fallido_ || (lector_->is_done() && peticion_->method() != http::verb::head);
  if (enMemoria) {
    // All the backend will say is here: it goes back now, while the answer is still on its
    // way to the client, so that the next request finds it still at work instead of asleep.
    // Whether its answer was cut short by its death is asked first, while it is still this
    // request's.
    if (!fallido_ && hastaElCierre_ && destino_.murio && destino_.murio()) fallido_ = true;
    hastaElCierre_ = false;
    devolver();
  }
  auto listo = std::move(listo_);
  listo_ = nullptr;
  if (listo) listo(enMemoria);
}

void ReenvioAsincrono::Cancelar() {
  boost::system::error_code ec;
  socket_.close(ec);
}

ResultadoProxy ReenvioAsincrono::Entregar(Intercambio& x) {
  if (fallido_) return sinBackend(x, destino_.textoError);
  return entregar(x, socket_, entrada_, *lector_, buf_.get(), primeros_, hastaElCierre_,
                  destino_.textoError, destino_.murio);
}

}  // namespace bv
