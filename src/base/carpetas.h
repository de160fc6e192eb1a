// Folders: creating them with the permission bits the program asks for (private folders are
// 0700, others 0755), removing a tree, and a private working folder that goes with all it
// holds when its owner does. Any thread; a `CarpetaPrivada` belongs to one owner.
#pragma once

#include <string>
#include <utility>

#include "base/resultado.h"

namespace bv {

// Creates ruta and any missing parents, each new one with permisos (after the umask).
// An existing folder is fine; an existing file in the way is an error.
Hecho crearCarpetas(const std::string& ruta, unsigned permisos);

// Creates the one folder ruta (its parent must exist) with permisos: true when made, false
// when something already has that name.
Resultado<bool> crearCarpeta(const std::string& ruta, unsigned permisos);

// Removes ruta and everything under it (links are removed, never followed); a missing ruta
// is no error.
Hecho borrarArbol(const std::string& ruta);

// A folder of the process's own inside raiz, named prefijo + 8 random characters, 0700 (it
// may hold an account's data): removed with everything in it when the object goes, however
// the work that used it ended. Move-only.
class CarpetaPrivada {
 public:
  static Resultado<CarpetaPrivada> Crear(const std::string& raiz, const std::string& prefijo);
  CarpetaPrivada(CarpetaPrivada&& o) noexcept : ruta_(std::exchange(o.ruta_, "")) {}
  CarpetaPrivada& operator=(CarpetaPrivada&&) = delete;
  CarpetaPrivada(const CarpetaPrivada&) = delete;
  ~CarpetaPrivada();

  const std::string& Ruta() const { return ruta_; }
  std::string operator/(const std::string& nombre) const;

 private:
  explicit CarpetaPrivada(std::string ruta) : ruta_(std::move(ruta)) {}
  std::string ruta_;
};

}  // namespace bv
