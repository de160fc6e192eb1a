// The swap of the installed program for a new version, and back. Every step goes through the
// file layer's durable writes, so that a power cut at any step leaves an installed program
// that starts, the old one or the new one, whole:
//   "<instalado>.nuevo"     the new version, downloaded, checked and synced (package/actualizacion.h)
//   "<instalado>.anterior"  a copy of the version being replaced, kept after the swap
//   "<instalado>.en-uso"    Windows only: the running program, renamed out of the way
// On POSIX the new file replaces the installed one in one rename, even while it runs. Windows
// refuses to replace a running program but lets it be renamed: the installed one is moved
// aside first, and the new one takes its name at once; for the instant between the two
// renames no file has the installed name. Main-thread or one-thread use; no locks.
#pragma once

#include <string>

#include "base/disco.h"
#include "base/resultado.h"

namespace bv {

std::string rutaNueva(const std::string& instalado);
std::string rutaAnterior(const std::string& instalado);

// Keeps the installed program as the previous version and puts the new one in its place.
// On an error the installed program is the old one.
Hecho cambiarPrograma(const std::string& instalado, Disco& disco = DiscoDelSistema());

// Puts the previous version back in place of the installed one (which must not be running
// on Windows). The new version's file goes.
Hecho volverAlAnterior(const std::string& instalado, Disco& disco = DiscoDelSistema());

}  // namespace bv
