/*
 * Joins two paths by the rules of std::filesystem, where an absolute nombre replaces base.
 */
#include "base/rutas.h"

namespace bv {

std::string unirRuta(std::string_view base, std::string_view nombre) {
  return textoRuta(ruta(base) / ruta(nombre));
}

}  // namespace bv
