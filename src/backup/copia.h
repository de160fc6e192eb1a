// The cloud backup of the local POS, run every half hour by the periodic task: dump the
// database, ask the application for its settings, pack both with the two file folders, and
// upload the archive only when its content differs from the last one the cloud accepted.
// What it needs of the local POS (the lock-guarded settings, the piece line, the database
// tool, the application's scripts) comes in as small functions, so that the whole logic runs
// in tests without a server. One backup at a time (the periodic task's thread); it takes the
// local POS's lock only inside `leerCuenta` and `anotarSubida`, never while it works.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/proceso.h"
#include "base/reloj.h"
#include "base/resultado.h"

namespace bv {

class Afluencia;

// The credentials option file as a tool's first argument ("--defaults-file=…"), and what
// keeps the file in existence until the tool has run (it is removed when that goes).
struct OpcionCredenciales {
  std::string opcion;
  std::shared_ptr<const void> vida;
};

struct DependenciasCopia {
  std::string raiz;      // the local root: the backup folder "copia-…" is made here
  std::string app;       // the application folder ("MyFiles", "Privado")
  std::string volcador;  // the dump tool, "mariadb-dump" in the server's "bin" folder
  int puertoBD = 0;
  // The credentials option file as the dump tool's first argument (it carries the root
  // password, which never goes on a command line).
  std::function<Resultado<OpcionCredenciales>()> credenciales;
  // Under the local POS's lock: the account token and the hash of the last accepted backup.
  std::function<std::pair<std::string, std::string>()> leerCuenta;
  // Under the lock: the new hash and date; then the settings are saved (a failure ignored).
  std::function<void(const std::string& hash, const std::string& fecha)> anotarSubida;
  // Sets the piece line "Copia en la nube" (and logs it).
  std::function<void(const std::string& texto)> pieza;
  // Runs one of the application's scripts with the given input; its output and error.
  std::function<Corrida(const std::string& script, const std::string& entrada)> phpScript;
  // Runs the dump tool; the process layer's, unless a test puts a stand-in here.
  std::function<Corrida(const Orden& orden)> ejecutar;
  // Uploads the archive with the token; the cloud client's, unless a test stands in.
  std::function<Hecho(const std::string& archivo, const std::string& token)> subir;
  Reloj* reloj = nullptr;  // the real clock when null
  // The dump, the settings export and the packing run at background priority (see
  // base/prioridad.h), so that the tills' requests go first; benches turn it off to compare.
  bool segundoPlano = true;
  // The tills' requests in flight: with segundoPlano, the dump and the packing also step
  // aside while any is being served (base/afluencia.h). None: they never wait.
  Afluencia* afluencia = nullptr;
};

// One backup. forzar uploads even when nothing changed. Errors: "este ordenador no está
// registrado" (no token; nothing is made), the system's error for the backup folder or
// "bd.sql", "copia de la base de datos: …" for the dump, the archive's error, or the
// upload's (see `subirArchivoCopia`). The backup folder is removed on every path.
Hecho subirCopia(const DependenciasCopia& d, bool forzar);

// "29/09 10:00" and "10:00", in local time.
std::string fechaCopia(Pared cuando);
std::string horaCopia(Pared cuando);

}  // namespace bv
