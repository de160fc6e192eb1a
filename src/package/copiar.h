// File copies of the program: a stream copy (never the whole file in memory) into a
// destination that is always writable by its owner, and the copy of the application tree
// over the working copy, which never touches what belongs to the user. Any thread; no
// shared state.
#pragma once

#include <string>

#include "base/disco.h"
#include "base/resultado.h"

namespace bv {

// Creates or truncates destino with permission bits (permisos & 0777) | 0200 (after the
// umask), copies origen into it and syncs it, so that a rename can put it in place durably.
// Returns the error of opening, reading, writing, syncing or closing.
Hecho copiarArchivo(const std::string& origen, const std::string& destino, unsigned permisos,
                    Disco& disco = DiscoDelSistema());

// Copies the tree origen over destino, in lexical order, folders 0755 and files with their
// own permission bits (owner-writable). Entries whose first path component is "config.php",
// "MyFiles" or "Dinamic" (exactly) are neither copied nor entered; nothing at destino is
// ever deleted. The first error ends the copy; what was copied stays.
Hecho copiarApp(const std::string& origen, const std::string& destino, Disco& disco = DiscoDelSistema());

}  // namespace bv
