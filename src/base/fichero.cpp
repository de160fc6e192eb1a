/*
 * Moves hand over the handle and leave the source empty and not owning, so that cerrar, run on
 * destruction or assignment, closes it once.
 */
#include "base/fichero.h"

#include <utility>

namespace bv {

const Error& NoExiste() {
  static const Error e = Error::Centinela("no existe");
  return e;
}

Fichero::Fichero(Fichero&& o) noexcept
    : h_(std::exchange(o.h_, kNinguno)),
      propio_(std::exchange(o.propio_, false)),
      ruta_(std::move(o.ruta_)) {}

Fichero& Fichero::operator=(Fichero&& o) noexcept {
  // Without this test a self-move would close its own handle.
  if (this != &o) {
    cerrar();
    h_ = std::exchange(o.h_, kNinguno);
    propio_ = std::exchange(o.propio_, false);
    ruta_ = std::move(o.ruta_);
  }
  return *this;
}

Fichero::~Fichero() { cerrar(); }

}  // namespace bv
