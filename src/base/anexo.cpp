/*
 * Moves, closes and one-shot use of an `Anexo`: ownership travels in propio_, so after a move only
 * the new object closes the handle.
 */
#include "base/anexo.h"

namespace bv {

Anexo::Anexo(Anexo&& o) noexcept : h_(o.h_), propio_(o.propio_), ruta_(std::move(o.ruta_)) {
  o.propio_ = false;
}

Anexo& Anexo::operator=(Anexo&& o) noexcept {
  // Without this check, assigning an object to itself would close the handle it goes on holding.
  if (this != &o) {
    cerrar();
    h_ = o.h_;
    propio_ = o.propio_;
    ruta_ = std::move(o.ruta_);
    o.propio_ = false;
  }
  return *this;
}

Anexo::~Anexo() { cerrar(); }

Hecho anexarArchivo(const std::string& ruta, std::string_view datos, unsigned permisos) {
  auto a = Anexo::Abrir(ruta, permisos);
  if (!a) return a.error();
  if (datos.empty()) return {};
  return a->Escribir(datos);
}

}  // namespace bv
