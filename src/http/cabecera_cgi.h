// The head of a CGI answer (a FastCGI responder's STDOUT) as an HTTP answer head: header
// lines up to the first blank one (CRLF or LF), "Status: NNN reason" for the status (200
// without one, 302 for a Location without one), every other header kept, repeated ones
// (Set-Cookie) in their order (Beast keeps the fields of one name together). Hop-by-hop headers are
// kept too: taking them out is the caller's, as for any backend's answer.
//
// Fed incrementally with STDOUT bytes as they come: it keeps only the line being read, and
// refuses a head of more than its limit, so its memory is bounded and its work linear.
// Plain value; one thread at a time, no locks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/resultado.h"
#include "http/servidor.h"

namespace bv {

class LectorCabeceraCgi {
 public:
  explicit LectorCabeceraCgi(std::size_t max = limites::kMaxCabeceras) : max_(max) {}

  // While the head is not whole: nullopt. With its blank line: the bytes that followed it in
  // `bytes` (a slice of them, maybe empty), the body's start, and Completa() holds. An error
  // for a malformed line or a head larger than the limit; after an error, or once complete,
  // nothing more may be given.
  Resultado<std::optional<std::string_view>> Dar(std::string_view bytes);
  bool Completa() const { return completa_; }
  // The head read; whole once Completa(), for the caller to take.
  CabecerasSalientes& cabeceras() { return cabeceras_; }

 private:
  Hecho linea(std::string_view l);
  Hecho terminar();

  std::size_t max_;
  std::size_t usados_ = 0;  // bytes of the head so far
  std::string linea_;       // the line being read, without its end
  CabecerasSalientes cabeceras_;
  bool conEstado_ = false;
  bool completa_ = false;
  bool roto_ = false;
};

}  // namespace bv
