// `PartesCopia`, what the cloud backup takes of the local POS: the settings (the account
// and the last upload), the piece lines, the application with the package's PHP that runs
// its scripts, and the database server. The local
// POS owns every part and outlives the backup that borrows them; the backup runs on the
// periodic task's thread, and each part keeps its own lock.
#pragma once

namespace bv {

class Afluencia;
class Ajustes;
class Aplicacion;
class Maria;
class Php;
class Piezas;

// maria is null while the database does not run.
struct PartesCopia {
  Ajustes& ajustes;
  Piezas& piezas;
  const Aplicacion& app;
  const Php& php;
  Maria* maria = nullptr;
  // The tills' requests in flight, which the packing steps aside for; none: it never does.
  Afluencia* afluencia = nullptr;
};

}  // namespace bv
