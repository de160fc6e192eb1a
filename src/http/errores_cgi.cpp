/*
 * Cuts a stream arriving in arbitrary pieces into bounded lines: linea_ carries an unfinished line
 * from one Dar to the next, and Fin, called last, flushes it and reports the bytes lost.
 */
#include "http/errores_cgi.h"

#include <algorithm>

#include <fmt/format.h>

#include "http/intercambio_fastcgi.h"

namespace bv {

void LineasDeErrores::Dar(std::string_view trozo) {
  if (!avisar_) return;
  // dados_ never passes kMaxErrores, so the subtraction cannot wrap.
  const std::size_t cabe = std::min(trozo.size(), kMaxErrores - dados_);
  perdidos_ += trozo.size() - cabe;
  dados_ += cabe;
  trozo = trozo.substr(0, cabe);
  while (!trozo.empty()) {
    const std::size_t fin = trozo.find('\n');
    const std::string_view parte = trozo.substr(0, fin);
    const std::size_t toma = std::min(parte.size(), kMaxLineaErrores - linea_.size());
    linea_.append(parte.substr(0, toma));
    const bool cerrada = toma == parte.size() && fin != std::string_view::npos;
    if (cerrada || linea_.size() == kMaxLineaErrores) {
      if (!linea_.empty() && linea_.back() == '\r') linea_.pop_back();
      if (!linea_.empty()) avisar(linea_);
      linea_.clear();
    }
    // The line end is skipped only once its whole line was taken; otherwise the rest waits for the
    // next turn, so 5000 bytes come out as 2048, 2048 and 904.
    trozo.remove_prefix(cerrada ? toma + 1 : toma);
  }
}

void LineasDeErrores::Fin() {
  if (!avisar_) return;
  if (!linea_.empty()) avisar(std::exchange(linea_, std::string()));
  if (perdidos_ > 0) {
    avisar(fmt::format("({} bytes más de errores, no guardados)", perdidos_));
    perdidos_ = 0;
  }
}

void LineasDeErrores::avisar(std::string_view linea) {
  try {
    avisar_(linea);
  } catch (...) {
  }
}

}  // namespace bv
