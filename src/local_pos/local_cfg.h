// The local settings `LocalCfg` and their file "local.json": ports, passwords, the key pair,
// the cloud token and the last backup. Encoding and decoding are pure; `cargarCfg` and
// `guardarCfg` touch the file and are called by `Local` under its lock.
#pragma once

#include <string>

#include "base/disco.h"
#include "base/json.h"
#include "base/reloj.h"
#include "base/resultado.h"

namespace bv {

struct LocalCfg {
  std::string Version;
  int PuertoWeb = 0;
  int PuertoBD = 0;
  std::string ClaveRoot;
  std::string ClaveBD;
  std::string ClaveVF;
  std::string ClaveVFPub;
  std::string Token;       // omitted from the file while empty
  std::string CopiaHash;   // omitted from the file while empty
  std::string CopiaFecha;  // omitted from the file while empty

  bool operator==(const LocalCfg&) const = default;
};

// Two-space indented JSON, members in the file's order, the last three only when set.
std::string codificarCfg(const LocalCfg& cfg);
// The members of a JSON object; a member of the wrong type is skipped, the others taken.
LocalCfg decodificarCfg(const Json& objeto);

// What the file gave: the settings (empty when there was no usable file) and, when a file
// was there but could not be used, where it was put aside.
struct CfgLeida {
  LocalCfg cfg;
  std::string apartado;  // the new path of an unusable file, or empty
};
// Reads ruta. A file that exists but cannot be read or is not a JSON object is never lost:
// it is renamed beside itself to "local.json.dañado-YYYYMMDD-HHMMSS" (with a number added
// when that name is taken), so its passwords can still be recovered by hand. An error only
// when such a file cannot be put aside either.
Resultado<CfgLeida> cargarCfg(const std::string& ruta, Pared ahora);
// Writes ruta whole (temporary file, flushed, renamed), 0600.
Hecho guardarCfg(const std::string& ruta, const LocalCfg& cfg, Disco& disco = DiscoDelSistema());

}  // namespace bv
