// One request to a FastCGI responder over a TCP connection that is already open, from the
// calling thread, which it blocks until the answer's end: the request's records (begin,
// parameters, the body in STDIN records) go out, then the answer is read until END_REQUEST,
// its CGI head handed over once whole and the body's bytes streamed after it as they come.
// STDERR is kept apart, up to kMaxErrores.
//
// The connection is the caller's: it is neither closed nor given a time limit here, so a
// responder that stops answering holds the caller until the caller's own limit (a socket
// timeout, a shutdown) ends the wait. It may carry the next request only when the request
// asked to keep it and the exchange succeeded. The body is sent whole before the answer is
// read: PHP takes a body in before its script writes much, but a script that wrote more than
// the sockets hold before reading its input would leave both sides waiting. A connection that ends
// before END_REQUEST is the error `fastcgiCortado` (wrapped), whatever came before it: the
// caller never takes a part for the whole answer.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/resultado.h"
#include "http/fastcgi.h"
#include "http/servidor.h"

namespace bv {

// What STDERR may fill; what comes past it is counted, not kept.
inline constexpr std::size_t kMaxErrores = 64 * 1024;

// Sentinel: the connection ended (or broke) before the answer's END_REQUEST.
const Error& fastcgiCortado();

struct PeticionFastcgi {
  std::uint16_t id = 1;
  bool mantener = false;  // keep the connection for the next request
  fastcgi::ParesCgi parametros;
  // The body: each call fills destino with up to max bytes and returns how many, 0 at its
  // end. Empty for a request without one.
  std::function<Resultado<std::size_t>(char* destino, std::size_t max)> cuerpo;
};

struct RespuestaFastcgi {
  fastcgi::FinPeticion fin;
  std::string errores;  // STDERR, at most kMaxErrores bytes of it
  std::size_t erroresPerdidos = 0;
};

// Called with the head once it is whole, then with the body's pieces in order; an error
// returned by either stops the exchange and comes back from it.
struct ReceptorFastcgi {
  std::function<Hecho(CabecerasSalientes&& cabeceras)> cabeceras;
  std::function<Hecho(std::string_view trozo)> cuerpo;
};

// An error too when the head is malformed, larger than limites::kMaxCabeceras, or missing at
// END_REQUEST.
Resultado<RespuestaFastcgi> intercambiarFastcgi(boost::asio::ip::tcp::socket& s,
                                                const PeticionFastcgi& peticion,
                                                const ReceptorFastcgi& receptor);

}  // namespace bv
