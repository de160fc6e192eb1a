// The cloud backup wired to the parts of the local POS: its lock-guarded settings, its piece
// line, the database server's dump tool and credentials, and the application's scripts.
// Called by the periodic task's thread; takes the settings' lock only to read and note the
// account.
#pragma once

#include "base/resultado.h"
#include "local_pos/partes_copia.h"

namespace bv {

// One backup (see `subirCopia` of backup/copia.h); forzar uploads even when nothing changed.
Hecho subirCopia(const PartesCopia& p, bool forzar);

}  // namespace bv
