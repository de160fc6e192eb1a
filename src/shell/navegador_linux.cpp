// FIXME: the application window falls back to the default browser until the app-mode
// browser search exists on Linux.
#include "base/suelto.h"
#include "shell/navegador.h"

namespace bv {

void abrirNavegador(const std::string& direccion) {
  // No desktop (a server, a CI machine): there is simply nothing to open.
  if (buscarPrograma("xdg-open").empty()) return;
  (void)lanzarSuelto("xdg-open", {direccion});
}

void abrirVentana(const std::string& direccion) { abrirNavegador(direccion); }

}  // namespace bv
