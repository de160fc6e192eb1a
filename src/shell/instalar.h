// Self-installation into the data folder and the launch of the installed copy, as the
// entry point's hand-off uses them. Main thread only.
#pragma once

#include <string>

#include "base/resultado.h"

namespace bv {

// Installs the running executable (at ejecutable) as rutaInstalada(local).
Hecho instalar(const std::string& ejecutable, bool local);

// Starts the program at ruta with no arguments and does not wait for it.
Hecho lanzar(const std::string& ruta);

}  // namespace bv
