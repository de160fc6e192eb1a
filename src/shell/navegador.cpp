/*
 * Builds the command line of the application window and launches it, with its browser profile in
 * "ventana" under the data folder.
 */
#include "shell/navegador.h"

#include "base/rutas.h"
#include "base/suelto.h"
#include "shell/datos.h"

namespace bv {

std::vector<std::string> argumentosVentana(const std::string& direccion,
                                           const std::string& perfil) {
  return {"--app=" + direccion, "--start-fullscreen",         "--user-data-dir=" + perfil,
          "--no-first-run",     "--no-default-browser-check", "--disable-features=Translate"};
}

void abrirVentana(const std::string& direccion) {
  const std::string navegador = navegadorApp();
  // An empty path is never launched, and a launch that fails also ends in the default browser.
  if (!navegador.empty() &&
      lanzarSuelto(navegador, argumentosVentana(direccion, unirRuta(carpetaDatos(), "ventana")))) {
    return;
  }
  abrirNavegador(direccion);
}

}  // namespace bv
