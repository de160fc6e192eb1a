// The cloud backup wired to the one local POS: its lock-guarded settings, its piece line,
// the database server's dump tool and credentials, and the application's scripts. Called by
// the periodic task's thread; takes the local POS's lock only to read and note the account.
#pragma once

#include "base/resultado.h"

namespace bv {

class Afluencia;
class Ajustes;
class Aplicacion;
class Local;
class Maria;
class Piezas;

// What the backup takes of the local POS; maria is null while the database does not run.
struct PartesCopia {
  Ajustes& ajustes;
  Piezas& piezas;
  const Aplicacion& app;
  Maria* maria = nullptr;
  // The tills' requests in flight, which the packing steps aside for; none: it never does.
  Afluencia* afluencia = nullptr;
};

// One backup (see `subirCopia` of backup/copia.h); forzar uploads even when nothing changed.
Hecho subirCopia(const PartesCopia& p, bool forzar);
// The same with the parts of the running local POS.
Hecho subirCopia(Local& local, bool forzar);

}  // namespace bv
