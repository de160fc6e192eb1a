// The order in which a backup takes the files of a folder: the entries of each folder in
// ascending byte order of their UTF-8 names, a sub-folder entered where it falls (depth
// first), and any folder named exactly "Tmp" or "Cache" left out with all it holds. Whatever
// is not a folder counts as a file (a link to a folder included: it is not entered). Pure
// apart from reading the folders; any thread.
#pragma once

#include <functional>
#include <string>

namespace bv {

// Calls visitar for every file under base/carpeta, in walk order, with its name relative to
// base ("carpeta/sub/archivo", "/" as separator). A missing carpeta visits nothing; a
// sub-folder that cannot be listed is left out with a log line naming it.
void recorrerCopia(const std::string& base, const std::string& carpeta,
                   const std::function<void(const std::string& nombre)>& visitar);

// True for the names of folders that never go into a backup.
bool carpetaExcluida(std::string_view nombre);

}  // namespace bv
