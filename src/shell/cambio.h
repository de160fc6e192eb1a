// The installed program's files around an update, every step through the file layer's
// durable writes:
//   "<instalado>.nuevo"     the new version, downloaded, checked and synced
//   (package/actualizacion.h)
//   "<instalado>.anterior"  a copy of the version being replaced, kept after the update; the
//                           watchdog runs from it (shell/vigilante.h)
// The new version takes the installed name only once the program that ran from it has ended
// (the watchdog does it), so the step is one rename over a file nobody runs: Windows allows
// it, and a power cut at any moment leaves the installed name holding a whole program, the
// old one or the new one. Going back renames the previous version, which the watchdog is
// running, onto the installed name: Windows lets a running program be renamed, never
// deleted or replaced. One thread at a time; no locks.
#pragma once

#include <string>

#include "base/disco.h"
#include "base/resultado.h"

namespace bv {

std::string rutaNueva(const std::string& instalado);
std::string rutaAnterior(const std::string& instalado);

// The installed program copied aside as the previous version (the installed one untouched).
Hecho guardarAnterior(const std::string& instalado, Disco& disco = DiscoDelSistema());

// The new version in place of the installed one, which must not be running on Windows.
Hecho ponerNueva(const std::string& instalado, Disco& disco = DiscoDelSistema());

// The previous version back in place of the installed one (likewise not running).
Hecho volverAlAnterior(const std::string& instalado, Disco& disco = DiscoDelSistema());

}  // namespace bv
