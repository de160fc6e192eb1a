// What the status page needs of the program's own updates: one line for the owner (and
// "/estado.json"), and the button that installs a prepared update now instead of waiting for
// the shop to be quiet. The updater (shell/actualizador.h) implements it; the page calls it
// from request threads, so both operations must be thread-safe.
#pragma once

#include <string>

#include "base/resultado.h"

namespace bv {

struct EstadoActualizacion {
  // "al-dia", "comprobando", "descargando", "preparada", "instalando", "error", "fallida"
  // (the last version tried did not come up), or "" while there is nothing to say.
  std::string estado;
  std::string texto;    // the owner's line ("Actualización preparada: …")
  std::string version;  // the version offered, prepared or failed
  bool mal = false;     // shown as a problem
};

class ActualizacionParaWeb {
 public:
  virtual ~ActualizacionParaWeb() = default;
  virtual EstadoActualizacion Estado() const = 0;
  // Installs the prepared update at once; an error when there is none (or a backup runs).
  virtual Hecho AplicarYa() = 0;
};

}  // namespace bv
