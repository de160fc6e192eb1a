// On Linux the default browser is whatever xdg-open picks, and the application window uses
// the first of these found through PATH: Edge, then Chrome, then Chromium (the same engine,
// and the one Linux distributions ship).
#include "base/suelto.h"
#include "shell/navegador.h"

namespace bv {

void abrirNavegador(const std::string& direccion) {
  // No desktop (a server, a CI machine): there is simply nothing to open.
  if (buscarPrograma("xdg-open").empty()) return;
  (void)lanzarSuelto("xdg-open", {direccion});
}

std::string navegadorApp() {
  for (const char* nombre : {"microsoft-edge", "microsoft-edge-stable", "google-chrome",
                             "google-chrome-stable", "chromium", "chromium-browser"}) {
    std::string ruta = buscarPrograma(nombre);
    if (!ruta.empty()) return ruta;
  }
  return {};
}

}  // namespace bv
