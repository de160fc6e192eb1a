/*
 * Works out where the program is installed. carpetaDatos gathers the candidate folders and
 * carpetaDatosDe chooses, so the rule can be tested without the environment.
 */
#include "shell/datos.h"

#include "base/entorno.h"
#include "base/programa.h"
#include "base/rutas.h"

namespace bv {

std::string carpetaDatosDe(std::string_view localAppData, std::string_view appData,
                           std::string_view propia) {
  // The first base that is not empty wins: ("", "/r", "/p") gives "/r/Brevanto".
  for (std::string_view base : {localAppData, appData, propia}) {
    if (!base.empty()) return unirRuta(base, "Brevanto");
  }
  return "Brevanto";
}

std::string carpetaDatos() {
  return carpetaDatosDe(variable("LOCALAPPDATA"), variable("AppData"),
                        detalle::aplicacionesLocales());
}

std::string nombreInstalado(bool local) {
  return ejecutable(local ? "Brevanto TPV" : "brevanto-impresion");
}

std::string rutaInstalada(bool local) { return unirRuta(carpetaDatos(), nombreInstalado(local)); }

}  // namespace bv
