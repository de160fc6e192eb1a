// The local settings `LocalCfg` and their file "local.json": ports, passwords, the key pair,
// the cloud token and the last backup. Encoding and decoding are pure; `cargarCfg` and
// `guardarCfg` touch the file. `Ajustes` holds the settings of the program run: any thread;
// `cfg_mu_` guards the settings that change after start (Token, CopiaHash, CopiaFecha) and
// is held while local.json is written, nothing else is called with it held.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/cerrojo.h"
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
// when such a file cannot be put aside either (another program holding it): then nothing
// is moved or written; that error carries `sinApartar()`.
Resultado<CfgLeida> cargarCfg(const std::string& ruta, Pared ahora,
                              Disco& disco = DiscoDelSistema());
// The mark of a local.json that can be neither read nor put aside: the POS must not start over
// it, but nothing else in the program depends on it.
const Error& sinApartar();
// Writes ruta whole (temporary file, flushed, renamed), 0600.
Hecho guardarCfg(const std::string& ruta, const LocalCfg& cfg, Disco& disco = DiscoDelSistema());

class Ajustes {
 public:
  Ajustes(const Ajustes&) = delete;
  Ajustes& operator=(const Ajustes&) = delete;

  // A copy of the settings, taken under the lock.
  LocalCfg Cfg() const;
  // Changes the settings under the lock (Token, CopiaHash, CopiaFecha after start).
  void CambiarCfg(const std::function<void(LocalCfg&)>& cambio);
  // Writes the settings to local.json (whole, 0600).
  Hecho Guardar();
  // The settings as made at creation: ports and secrets never change afterwards, so they
  // are read without the lock.
  const LocalCfg& inicial() const { return inicial_; }
  const std::string& ruta() const { return ruta_; }

 private:
  friend Resultado<std::unique_ptr<Ajustes>> NuevosAjustes(const std::string&, Reloj&, Disco&);
  Ajustes(std::string ruta, const LocalCfg& cfg, Disco& disco)
      : ruta_(std::move(ruta)), disco_(disco), inicial_(cfg), cfg_(cfg) {}

  const std::string ruta_;
  Disco& disco_;
  const LocalCfg inicial_;
  mutable Cerrojo cfg_mu_;  // guards cfg_
  LocalCfg cfg_ BV_GUARDADO_POR(cfg_mu_);
};

// Loads or creates the settings in raiz (the "local" folder of the data folder): free ports
// from 8080 and 33060, new passwords and key pair when clave_root is empty, and saves them.
// A saved database port that another program holds now is replaced by the next free one.
// Errors: raiz cannot be created, no key pair, local.json cannot be put aside or written.
// Every write of local.json, later ones included, goes through disco.
Resultado<std::unique_ptr<Ajustes>> NuevosAjustes(const std::string& raiz, Reloj& reloj,
                                                  Disco& disco = DiscoDelSistema());

}  // namespace bv
