#include "shell/instalar.h"

#include "base/suelto.h"

namespace bv {

// FIXME: copying into the data folder and registering the start-up shortcut are not built
// yet; failing here makes the entry point run in place, which is its documented fallback.
Hecho instalar(const std::string& /*ejecutable*/, bool /*local*/) {
  return Error("la instalación en la carpeta de datos aún no está disponible");
}

Hecho lanzar(const std::string& ruta) { return lanzarSuelto(ruta, {}); }

}  // namespace bv
