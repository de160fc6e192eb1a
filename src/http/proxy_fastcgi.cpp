/*
 * Relays one client request to a FastCGI responder on loopback and brings its answer back,
 * blocking the calling thread. The request body is pulled from the client through a callback while
 * the exchange runs; the responder's output is pushed into a small state object that holds it back
 * or passes it on. Whether the answer has begun decides how failures end: before that point a 502
 * can still replace it, afterwards the connection can only be cut. The head must arrive before any
 * body piece, and the answer is finished only after the responder reports completion.
 */
#include "http/proxy_fastcgi.h"

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/ip/tcp.hpp>
#include <cstring>
#include <optional>
#include <string>

#include "http/errores_cgi.h"
#include "http/intercambio_fastcgi.h"
#include "http/juego_reenvio.h"
#include "http/parametros_cgi.h"
#include "http/peticiones.h"

namespace bv {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The answer on its way to the client: held back until it passes one piece, so that most
// pages go out whole with their length.
class Respuesta {
 public:
  Respuesta(Intercambio& x, bool head) : x_(x), head_(head) {}

  Hecho Cabeceras(CabecerasSalientes&& c) {
    quitarSaltoASalto(c);
    // PHP's own length is not trusted for a body still coming; a HEAD keeps it, as said.
    if (!head_) c.erase(http::field::content_length);
    cabeceras_ = std::move(c);
    return {};
  }
  Hecho Cuerpo(std::string_view trozo) {
    // Dropped yet reported as success, so the exchange runs on to its end.
    if (head_) return {};
    if (!empezada_) {
      retenido_.append(trozo);
      if (retenido_.size() < detalle::kTrozoReenvio) return {};
      if (Hecho h = empezar(); !h) return h;
      // With a 64 KiB threshold and 40,000-byte pieces, the first is held and the second sends the
      // head and then 80,000 bytes in one write; later pieces skip the buffer.
      const std::string todo = std::exchange(retenido_, std::string());
      return x_.Escribir(todo);
    }
    return x_.Escribir(trozo);
  }
  // The responder's whole answer is here.
  ResultadoProxy Acabar() {
    if (empezada_) return x_.Terminar() ? ResultadoProxy::Completo : ResultadoProxy::Cortado;
    if (head_) {
      if (!empezar() || !x_.Terminar()) return ResultadoProxy::Cortado;
      return ResultadoProxy::Completo;
    }
    RespuestaSaliente entera(std::move(*cabeceras_));
    entera.body() = std::move(retenido_);
    (void)x_.Responder(std::move(entera));
    return ResultadoProxy::Completo;
  }
  bool Empezada() const { return empezada_; }

 private:
  Hecho empezar() {
    // Set before the attempt, so a failed start also counts as begun and no 502 follows it.
    empezada_ = true;
    return x_.Empezar(std::move(*cabeceras_));
  }

  Intercambio& x_;
  const bool head_;
  std::optional<CabecerasSalientes> cabeceras_;
  std::string retenido_;
  bool empezada_ = false;
};

}  // namespace

ResultadoProxy reenviarFastcgi(Intercambio& x, unsigned short puerto, std::string_view textoError,
                               const AplicacionFastcgi& aplicacion) {
  const CabecerasEntrantes& entrada = x.Peticion();
  PeticionFastcgi peticion;
  // Set only for a body read whole here; otherwise it reaches parametrosCgi empty.
  std::optional<std::uint64_t> largo;
  std::string entero;  // a body without a length, read whole
  std::size_t dados = 0;
  bool clienteRoto = false;
  if (x.TieneCuerpo()) {
    if (entrada.find(http::field::content_length) == entrada.end()) {
      auto c = x.LeerHasta(kMaxCuerpoSinLargo);
      if (!c) return ResultadoProxy::Cortado;  // the client's body broke: nothing to forward
      if (c->demasiado) {
        (void)x.Responder(
            textoPlano(entrada, http::status::payload_too_large, "Petición demasiado grande"));
        return ResultadoProxy::Completo;
      }
      entero = std::move(c->datos);
      largo = entero.size();
      peticion.cuerpo = [&](char* destino, std::size_t max) -> Resultado<std::size_t> {
        // Gives 0 once all is handed out: 100 bytes with a max of 64 go as 64, 36, 0.
        const std::size_t n = std::min(max, entero.size() - dados);
        std::memcpy(destino, entero.data() + dados, n);
        dados += n;
        return n;
      };
    } else {
      peticion.cuerpo = [&](char* destino, std::size_t max) -> Resultado<std::size_t> {
        auto n = x.Leer(destino, max);
        // Remembered because a failed exchange alone does not tell which side broke.
        if (!n) clienteRoto = true;
        return n;
      };
    }
  }
  peticion.parametros =
      parametrosCgi(entrada, x.Cliente(),
                    DestinoCgi{aplicacion.raiz, aplicacion.guion, aplicacion.nombre}, largo);

  // Declared before the socket, which uses its io and so must be destroyed first.
  detalle::Prestado juego;
  tcp::socket s(juego->io);
  if (!conectarEsperando(s, puerto)) return sinBackend(x, textoError);

  Respuesta respuesta(x, entrada.method() == http::verb::head);
  const ReceptorFastcgi receptor{
      [&](CabecerasSalientes&& c) { return respuesta.Cabeceras(std::move(c)); },
      [&](std::string_view trozo) { return respuesta.Cuerpo(trozo); }};
  auto r = intercambiarFastcgi(s, peticion, receptor);
  boost::system::error_code ec;
  s.close(ec);
  if (r && aplicacion.errores) {
    LineasDeErrores errores(aplicacion.errores);
    errores.Dar(r->errores);
    errores.Perdidos(r->erroresPerdidos);
    errores.Fin();
  }
  if (!r || r->fin.estadoProtocolo != fastcgi::EstadoProtocolo::Completa) {
    // Pieces still held back are discarded here, which is what leaves room for the 502.
    if (clienteRoto || respuesta.Empezada()) return ResultadoProxy::Cortado;
    return sinBackend(x, textoError);
  }
  return respuesta.Acabar();
}

}  // namespace bv
