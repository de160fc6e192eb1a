/*
 * Creates folders with mkdir, from the outermost part inwards so that each parent exists before
 * its child. Names already there are accepted on the way, and the whole path is checked at the
 * end.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/carpetas.h"
#include "base/error.h"

namespace bv {

Hecho crearCarpetas(const std::string& ruta, unsigned permisos) {
  // std::filesystem::create_directories always asks for 0777; walk the parents ourselves.
  std::filesystem::path parcial;
  for (const auto& parte : std::filesystem::path(ruta)) {
    parcial /= parte;
    // A trailing slash yields an empty last part: "/a/b/" splits into "/", "a", "b" and "".
    if (parte.empty() || parte == "/" || parte == "." || parte == "..") continue;
    if (::mkdir(parcial.c_str(), static_cast<mode_t>(permisos)) != 0 && errno != EEXIST) {
      return Error("crear " + parcial.native() + ": " + textoDelSistema(errno));
    }
  }
  // EEXIST also comes from a plain file with that name; stat tells them apart, and accepts a link
  // to a folder.
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Error("crear " + ruta + ": no es una carpeta");
  }
  return {};
}

Resultado<bool> crearCarpeta(const std::string& ruta, unsigned permisos) {
  // The result of mkdir itself decides, with no earlier look, so of two callers racing for a name
  // only one gets true.
  if (::mkdir(ruta.c_str(), static_cast<mode_t>(permisos)) == 0) return true;
  if (errno == EEXIST) return false;
  return Error("crear " + ruta + ": " + textoDelSistema(errno));
}

}  // namespace bv
