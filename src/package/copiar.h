// The copy of the application tree over the working copy, which never touches what belongs
// to the user (file by file through the file layer's copiarArchivo). Any thread; no shared
// state.
#pragma once

#include <string>

#include "base/disco.h"
#include "base/resultado.h"

namespace bv {

// Copies the tree origen over destino, in lexical order, folders 0755 and files with their
// own permission bits (owner-writable). Entries whose first path component is "config.php",
// "MyFiles" or "Dinamic" (exactly) are neither copied nor entered; nothing at destino is
// ever deleted. The first error ends the copy; what was copied stays.
Hecho copiarApp(const std::string& origen, const std::string& destino,
                Disco& disco = DiscoDelSistema());

}  // namespace bv
