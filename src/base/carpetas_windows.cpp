// Windows folders carry no permission bits: the user's profile already keeps them private.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "base/ancho_windows.h"
#include "base/carpetas.h"
#include "base/mensaje_windows.h"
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

Resultado<bool> crearCarpeta(const std::string& r, unsigned /*permisos*/) {
  if (CreateDirectoryW(ancho(r).c_str(), nullptr)) return true;
  const DWORD codigo = GetLastError();
  if (codigo == ERROR_ALREADY_EXISTS) return false;
  return Error("crear " + r + ": " + mensajeDelSistema(codigo));
}

}  // namespace bv
