// Self-installation into the data folder and start-up registration: the running executable
// is copied to its installed path, registered to start (in the background) when the user
// signs in, and in local mode given a desktop shortcut and the package found beside it.
// Main thread only, during start-up, before any other thread exists.
#pragma once

#include <string>

#include "base/disco.h"
#include "base/resultado.h"

namespace bv {

// "Brevanto TPV" in local mode, "Brevanto impresión" otherwise.
std::string nombreVisible(bool local);

// Installs the running executable (at ejecutable) as rutaInstalada(local).
Hecho instalar(const std::string& ejecutable, bool local, Disco& disco = DiscoDelSistema());
// The start-up shortcut for the installed executable, then borrarRun.
Hecho registrarArranque(const std::string& instalado, bool local);
// Removes this mode's old start-up entry of the registry, when there is one.
void borrarRun(bool local);
// The desktop shortcut "Abrir el TPV" (local mode).
Hecho CrearAccesoDirecto(const std::string& instalado, bool local);
// Starts the program at ruta with no arguments and does not wait for it.
Hecho lanzar(const std::string& ruta);

// A shortcut as the platform writes it (a shell link on Windows, a desktop entry elsewhere).
struct Acceso {
  std::string nombre;  // file name without extension, and the name shown
  std::string destino;
  std::string carpeta;  // working folder
  std::string argumentos;
  std::string descripcion;
  std::string icono;
};

namespace detalle {
// Writes the shortcut into the folder, replacing one of the same name (permission bits 0644).
Hecho escribirAcceso(const std::string& carpeta, const Acceso& a);
}  // namespace detalle

}  // namespace bv
