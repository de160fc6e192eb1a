/*
 * Builds error values as chains, each wrapper sharing ownership of a copy of its cause, which `es`
 * walks comparing identity pointers, never texts.
 */
#include "base/error.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace bv {

Error::Error(std::string mensaje) : mensaje_(std::move(mensaje)) {}

Error::Error(std::string mensaje, const Error& causa)
    : mensaje_(std::move(mensaje)), causa_(std::make_shared<const Error>(causa)) {}

Error Error::Centinela(std::string mensaje) {
  Error e(std::move(mensaje));
  // The address is the identity, shared by copies; the 0 is never read.
  e.identidad_ = std::make_shared<const int>(0);
  return e;
}

Error envolver(std::string_view prefijo, const Error& causa) {
  std::string mensaje;
  mensaje.reserve(prefijo.size() + 2 + causa.Mensaje().size());
  mensaje.append(prefijo).append(": ").append(causa.Mensaje());
  return Error(std::move(mensaje), causa);
}

bool es(const Error& err, const Error& objetivo) {
  // Ordinary errors all have a null identity, so without this exit any two would match.
  if (!objetivo.identidad_) return false;
  for (const Error* e = &err; e != nullptr; e = e->Causa()) {
    if (e->identidad_ == objetivo.identidad_) return true;
  }
  return false;
}

std::string textoDelSistema(int codigo) {
  if (codigo == ENOSPC) return kSinEspacio;
#ifdef EDQUOT
  // The suffix is a std::string because two C strings cannot be added.
  if (codigo == EDQUOT) return kSinEspacio + std::string(" (cuota del usuario)");
#endif
  return std::generic_category().message(codigo);
}

}  // namespace bv
