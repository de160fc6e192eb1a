// Folders: creating them with the permission bits the program asks for (private folders are
// 0700, others 0755), removing a tree, moving a folder durably, and a private working folder
// that goes with all it holds when its owner does. Each is a recipe on the `Disco` given
// (disco.h), so the fake disk sees, fails and cuts every step. Any thread; a
// `CarpetaPrivada` belongs to one owner.
#pragma once

#include <string>
#include <utility>

#include "base/disco.h"
#include "base/resultado.h"

namespace bv {

// Creates ruta and any missing parents, each new one with permisos (after the umask), the
// missing ones found from ruta upwards. An existing folder is fine; an existing file in the
// way is an error. As with a new file, a new folder's name survives a power cut once its
// parent is synced.
Hecho crearCarpetas(const std::string& ruta, unsigned permisos, Disco& disco = DiscoDelSistema());

// Creates the one folder ruta (its parent must exist) with permisos: true when made, false
// when something already has that name.
Resultado<bool> crearCarpeta(const std::string& ruta, unsigned permisos,
                             Disco& disco = DiscoDelSistema());

// Removes ruta and everything under it, one name at a time, the folders last (links are
// removed, never followed); a missing ruta is no error. A cut before the folders holding
// them are synced brings removed names back.
Hecho borrarArbol(const std::string& ruta, Disco& disco = DiscoDelSistema());

// Gives the folder de the free name a, then syncs the folder of a (and of de when another):
// once it succeeds, a power cut leaves the folder under a, with all it held.
Hecho moverCarpeta(const std::string& de, const std::string& a, Disco& disco = DiscoDelSistema());

// A folder of the process's own, named prefijo + 8 random characters, 0700 (it may hold an
// account's data): removed with everything in it when the object goes, however the work that
// used it ended. Inside raiz, or the system's temporary folder (tests use it so, under Wine
// too). Move-only.
class CarpetaPrivada {
 public:
  static Resultado<CarpetaPrivada> Crear(const std::string& raiz, const std::string& prefijo,
                                         Disco& disco = DiscoDelSistema());
  static Resultado<CarpetaPrivada> EnTemporal(const std::string& prefijo,
                                              Disco& disco = DiscoDelSistema());
  CarpetaPrivada(CarpetaPrivada&& o) noexcept
      : ruta_(std::exchange(o.ruta_, "")), disco_(o.disco_) {}
  CarpetaPrivada& operator=(CarpetaPrivada&&) = delete;
  CarpetaPrivada(const CarpetaPrivada&) = delete;
  ~CarpetaPrivada();

  const std::string& Ruta() const { return ruta_; }
  std::string operator/(const std::string& nombre) const;

 private:
  CarpetaPrivada(std::string ruta, Disco& disco) : ruta_(std::move(ruta)), disco_(&disco) {}
  std::string ruta_;
  Disco* disco_;
};

}  // namespace bv
