/*
 * Names the files beside the installed program and moves them by copy and rename, returning any
 * failure wrapped with the step that failed. guardarAnterior has to come before ponerNueva, which
 * overwrites the only other copy of the old program; volverAlAnterior then undoes the change and
 * uses up the ".anterior" file.
 */
#include "shell/cambio.h"

#include "base/disco.h"

namespace bv {

std::string rutaNueva(const std::string& instalado) { return instalado + ".nuevo"; }
std::string rutaAnterior(const std::string& instalado) { return instalado + ".anterior"; }

Hecho guardarAnterior(const std::string& instalado, Disco& disco) {
  const std::string anterior = rutaAnterior(instalado);
  // A copy, not a rename: the installed name keeps its program all along.
  if (auto r = copiarArchivo(instalado, anterior + ".parte", 0755, disco); !r) {
    return envolver("guardar la versión anterior", r.error());
  }
  // The copy grows under ".parte", so a failed one leaves an earlier ".anterior" as it was.
  if (auto r = MoverArchivo(anterior + ".parte", anterior, disco); !r) {
    return envolver("guardar la versión anterior", r.error());
  }
  return {};
}

Hecho ponerNueva(const std::string& instalado, Disco& disco) {
  if (auto r = MoverArchivo(rutaNueva(instalado), instalado, disco); !r) {
    return envolver("poner la versión nueva", r.error());
  }
  return {};
}

Hecho volverAlAnterior(const std::string& instalado, Disco& disco) {
  if (auto r = MoverArchivo(rutaAnterior(instalado), instalado, disco); !r) {
    return envolver("volver a la versión anterior", r.error());
  }
  return {};
}

}  // namespace bv
