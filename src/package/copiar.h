// File copies of the program: a stream copy (never the whole file in memory) into a
// destination that is always writable by its owner. Any thread; no shared state.
#pragma once

#include <string>

#include "base/resultado.h"

namespace bv {

// Creates or truncates destino with permission bits (permisos & 0777) | 0200 and copies
// origen into it. Returns the error of opening, reading, writing or closing.
Hecho copiarArchivo(const std::string& origen, const std::string& destino, unsigned permisos);

}  // namespace bv
