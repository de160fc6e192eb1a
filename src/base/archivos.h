// Whole-file reads and writes. Writes never leave a half-written file behind: the data goes
// to a temporary file beside the target, which then replaces it in one step. Any thread; two
// writers of the same path leave one complete version.
#pragma once

#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

Resultado<std::string> leerArchivo(const std::string& ruta);

// Creates or replaces ruta with datos; the file ends with exactly the permission bits given,
// also when an older file had wider ones. The folder must exist.
Hecho escribirArchivoAtomico(const std::string& ruta, std::string_view datos, unsigned permisos);

}  // namespace bv
