/*
 * The folder is made before the log is directed into it, because opening a file does not create
 * its folder.
 */
#include "shell/registro.h"

#include "base/carpetas.h"
#include "base/rutas.h"

namespace bv {

void registro(const std::string& carpetaDatos, Diario& diario) {
  (void)crearCarpetas(carpetaDatos, 0755);
  (void)diario.DirigirA(unirRuta(carpetaDatos, "agente.log"), kLimiteLog);
}

}  // namespace bv
