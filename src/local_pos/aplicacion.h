// The POS application on this computer: its folders, the environment its PHP runs with (the
// runs themselves are `Php`'s, once the start has a package), and its settings file
// config.php, whose existence marks it as installed. Keeps a copy of the settings made at
// creation (ports and secrets, which never change). Any thread: everything is read-only but
// the installed state, which mirrors config.php: the front door asks it at every request, so
// it is kept in memory. config_mu_ guards its changes together with the file's removal.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "base/cerrojo.h"
#include "base/disco.h"
#include "base/resultado.h"
#include "local_pos/ajustes.h"
#include "local_pos/config_php.h"

namespace bv {

class Aplicacion {
 public:
  Aplicacion(std::string raiz, LocalCfg inicial)
      : raiz_(std::move(raiz)), inicial_(std::move(inicial)) {}
  Aplicacion(const Aplicacion&) = delete;
  Aplicacion& operator=(const Aplicacion&) = delete;

  // --- paths
  const std::string& raiz() const { return raiz_; }  // the "local" folder
  std::string app() const;                           // the application folder, datos/app
  const LocalCfg& inicial() const { return inicial_; }

  // config.php exists in the application folder: the one test of an installed application.
  // Once seen, it holds without asking the disk again until `BorrarConfig` removes the file
  // (the installation's writes and its undo are the file's only writers); while not seen,
  // every call looks again, so a file put there by other means is found at once.
  bool Instalado() const;

  // --- the environment of its PHP (workers and scripts)
  // Ours, then the four fixed entries, then the application's local/entorno.json; a name
  // given twice keeps its last value.
  std::vector<std::string> Entorno() const;

  // --- config.php
  // The 19 values of a new installation for the company name (a new initial password each time).
  ConfigPHP ConfigBase(const std::string& empresa) const;
  // Writes config.php from the map (MyFiles created 0755 first; the file 0600): installed.
  Hecho EscribirConfig(const ConfigPHP& valores, Disco& disco = DiscoDelSistema()) const;
  // Removes config.php (a failure, such as no file, is ignored): no longer installed.
  void BorrarConfig() const;
  // Makes config.php name the database port of the settings, when it names another (the
  // saved port was taken while the POS was stopped): its FS_DB_PORT line rewritten, the rest
  // kept, by a durable replace. Whether it changed; no file or no such line: false.
  Resultado<bool> SeguirPuertoBD(Disco& disco = DiscoDelSistema()) const;

 private:
  const std::string raiz_;
  const LocalCfg inicial_;
  // Changing config.php is const: the settings stay, only the disk and this mirror move.
  mutable Cerrojo config_mu_;  // guards the writes of instalado_ and the removal of config.php
  mutable std::atomic<bool> instalado_{false};
};

}  // namespace bv
