// Creating folders with the permission bits the program asks for (private folders are
// 0700, others 0755). Any thread.
#pragma once

#include <string>

#include "base/resultado.h"

namespace bv {

// Creates ruta and any missing parents, each new one with permisos (after the umask).
// An existing folder is fine; an existing file in the way is an error.
Hecho crearCarpetas(const std::string& ruta, unsigned permisos);

}  // namespace bv
