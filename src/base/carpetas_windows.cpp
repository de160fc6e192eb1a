// Windows folders carry no permission bits: the user's profile already keeps them private.
#include <filesystem>
#include <system_error>

#include "base/carpetas.h"
#include "base/rutas.h"

namespace bv {

Hecho crearCarpetas(const std::string& r, unsigned /*permisos*/) {
  std::error_code ec;
  std::filesystem::create_directories(ruta(r), ec);
  if (ec || !std::filesystem::is_directory(ruta(r), ec)) {
    return Error("crear " + r + ": " + (ec ? ec.message() : std::string("no es una carpeta")));
  }
  return {};
}

}  // namespace bv
