// One exchange forwarded to a FastCGI responder on loopback (a php-cgi worker) from a
// handler thread, which it blocks until the answer has gone out: the way in for a request
// with a body, as `reenviar` is for an HTTP backend (proxy_inverso.h). The request's body
// is streamed to the responder as it comes, then its answer back: an answer that ends
// within the first 64 KiB goes out whole with its length, a longer one chunked as it comes.
// The answer's end is END_REQUEST: a responder that dies or breaks short of it gives the 502
// when nothing was sent yet, and a dropped connection once the answer had begun. One
// connection per request, closed before this returns.
//
// A body without Content-Length (chunked) is read whole first, up to kMaxCuerpoSinLargo
// (larger: 413), because PHP reads no more of its input than CONTENT_LENGTH says.
// Threads: any handler thread; no locks but the lent sets' (juego_reenvio.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "http/proxy_inverso.h"
#include "http/reenvio_fastcgi.h"
#include "http/servidor.h"

namespace bv {

inline constexpr std::size_t kMaxCuerpoSinLargo = 32u * 1024 * 1024;

ResultadoProxy reenviarFastcgi(Intercambio& x, unsigned short puerto, std::string_view textoError,
                               const AplicacionFastcgi& aplicacion);

}  // namespace bv
