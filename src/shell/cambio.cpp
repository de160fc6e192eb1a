#include "shell/cambio.h"

#include "base/diario.h"
#include "package/copiar.h"

namespace bv {

std::string rutaNueva(const std::string& instalado) { return instalado + ".nuevo"; }
std::string rutaAnterior(const std::string& instalado) { return instalado + ".anterior"; }

Hecho cambiarPrograma(const std::string& instalado, Disco& disco) {
  const std::string anterior = rutaAnterior(instalado);
  // A copy, not a rename: the installed name never goes missing on POSIX, and the watchdog
  // runs the previous version from here while the new one starts.
  if (auto r = copiarArchivo(instalado, anterior + ".parte", 0755, disco); !r) {
    return envolver("guardar la versión anterior", r.error());
  }
  if (auto r = MoverArchivo(anterior + ".parte", anterior, disco); !r) {
    return envolver("guardar la versión anterior", r.error());
  }
  if (MoverArchivo(rutaNueva(instalado), instalado, disco)) return {};
  // Windows: the running program cannot be replaced, only renamed.
  const std::string enUso = instalado + ".en-uso";
  if (auto r = disco.Renombrar(instalado, enUso); !r) return envolver("apartar el programa en marcha", r.error());
  if (auto r = MoverArchivo(rutaNueva(instalado), instalado, disco); !r) {
    // Its name back, or the next start finds no program at all.
    (void)MoverArchivo(enUso, instalado, disco);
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
