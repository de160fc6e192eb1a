// The package brought into use: a usable package is found (appended to the running
// executable, beside it, or in the local root; else downloaded into the local root), its
// version read, and unpacked once per version into "programa/<version>" of the local root,
// through "<folder>.nuevo" and one rename, so a package folder with "version.txt" is always
// complete. Runs on the local POS's start task; blocks it for the download and unpacking.
// Shares nothing but the file system.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/disco.h"
#include "base/reloj.h"
#include "base/resultado.h"
#include "package/descargar.h"
#include "package/zip.h"

namespace bv {

// The "Programa" piece line while the package is prepared: the text, and whether it marks
// the start or end of a stage (worth a log line) rather than an update in between (shown
// only, at most one a second).
using AvancePaquete = std::function<void(const std::string& texto, bool anotar)>;

// The text the start shows before the package is prepared; progress is appended to it.
inline constexpr const char* kPreparando =
    "Preparando… (la primera vez descarga el TPV, unos 60 MB)";

struct OpcionesPaquete {
  AvancePaquete avance;
  Reloj* reloj = nullptr;  // null: the real clock
  Disco* disco = nullptr;  // where the package is downloaded and unpacked; null: the real disk
  // The running executable's path; nullopt: asked of the system; empty: unknown (then
  // neither the executable nor its folder is looked at).
  std::optional<std::string> programa;
  // The download's base address; nullopt: basePaquetes().
  std::optional<std::string> base;
  std::chrono::seconds sinDatos{60};
};

struct PaquetePreparado {
  std::string carpeta;  // the package folder
  std::string version;
};

// Errors: those of abrirPaquete, leerVersion, extraer, and of the file system.
Resultado<PaquetePreparado> PrepararPaquete(const std::string& raiz, const OpcionesPaquete& o = {});

// The first place holding a package whose version reads well, else the package downloaded
// into the local root (its version still to be checked by the caller). Destroying the
// result closes it.
Resultado<std::unique_ptr<Zip>> abrirPaquete(const std::string& raiz,
                                             const OpcionesPaquete& o = {});

}  // namespace bv
