// `Local`, the supervisor of the local POS: its settings (local.json), the piece lines the
// status page shows, the application's folders and the runs of the application's PHP
// scripts. One per program run, created by `NuevoLocal` and kept for the whole process.
// Threads: any. `mu_` guards the piece lines, the start error, the ready flag and the
// settings changed after start (Token, CopiaHash, CopiaFecha); nothing is called with it
// held except the write of local.json itself. `prog_` is written only by the start task
// before the front door and the periodic task exist, and only read afterwards.
// Start and stop: `Iniciar` runs once on a task of its own; `Parar` may come from the signal
// task at any moment of it. `arranque_mu_` guards what they share (the database manager and
// the worker pool as stored, and the stop mark), so `Parar` stops exactly what was stored
// and nothing is started after it. The front door and the periodic task run on threads the
// supervisor owns; destroying it (tests only: the program keeps it for life) ends them.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/reloj.h"
#include "base/resultado.h"
#include "local_pos/local_cfg.h"
#include "local_pos/local_web.h"
#include "local_pos/local_web_config.h"
#include "status_web/local.h"

namespace bv {

class Bucle;
class Maria;
class Pool;
struct OpcionesPool;

// Piece names and the texts the runtime writes into them.
inline constexpr const char* kPiezaPrograma = "Programa";
inline constexpr const char* kPiezaBaseDeDatos = "Base de datos";
inline constexpr const char* kPiezaTPV = "TPV";
inline constexpr const char* kPiezaCopia = "Copia en la nube";
inline constexpr const char* kPiezaVeriFactu = "VeriFactu";

class Local final : public LocalParaWeb {
 public:
  ~Local() override;
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;

  // --- status page (LocalParaWeb)
  bool Listo() const override;
  bool Instalado() const override { return instalado(); }
  int PuertoWeb() const override { return cfgInicial_.PuertoWeb; }
  std::vector<std::string> DireccionesRed() const override;
  EstadoLocal Estado() const override;
  Hecho PermitirTablets() override;

  // "http://localhost:%d" with the web port.
  std::string URL() const;
  // config.php exists in the application folder: the one test of an installed application.
  bool instalado() const;

  // --- settings
  // A copy of the settings, taken under mu_.
  LocalCfg Cfg() const;
  // Changes the settings under mu_ (for Token, CopiaHash, CopiaFecha after start).
  void CambiarCfg(const std::function<void(LocalCfg&)>& cambio);
  // Writes the settings to local.json (whole, 0600).
  Hecho guardar();

  // --- piece lines and state
  // Sets one piece line and logs "name: text".
  void pieza(const std::string& nombre, const std::string& texto);
  void marcarListo();
  void ponerError(const std::string& texto);

  // --- paths
  const std::string& raiz() const { return raiz_; }
  std::string rutaCfg() const;
  std::string app() const;  // the application folder, datos/app
  // The package folder in use; set by the start sequence.
  void ponerProg(std::string prog) { prog_ = std::move(prog); }
  const std::string& prog() const { return prog_; }
  std::string php() const;     // the PHP program of the package
  std::string phpIni() const;  // php.ini beside it

  Bucle& bucle() { return b_; }
  // The database manager once the start stored it (null before). Read after start only.
  Maria* maria();
  void ponerMaria(std::unique_ptr<Maria> m);

  // --- start and stop
  // The whole start (package, copy, database, deploy, workers, front door, periodic tasks);
  // a failure is kept as the error and logged. Returns when the runtime is up or has failed.
  void Iniciar();
  // Stops the worker pool, then the database server, each only if the start stored it; from
  // then on the start starts nothing more. Returns at once while the start downloads.
  void Parar();
  // The first-run page the front door serves while the application is not installed.
  // Before `Iniciar`.
  void ponerBienvenida(Bienvenida b) { bienvenida_ = std::move(b); }
  // The cloud backup (forzar), for the periodic task. Before `Iniciar`.
  void ponerCopia(std::function<Hecho(bool)> f) { copia_ = std::move(f); }
  // What the start needs from outside; tests shorten or redirect it. Before `Iniciar`.
  struct OpcionesArranque {
    // Where the package comes from (empty: the running program, then the download area).
    std::optional<std::string> programa;
    std::optional<std::string> base;
    // The pool's waits and ports (tests).
    std::function<void(OpcionesPool&)> ajustarPool;
    // Logical processors (0: asked of the system).
    unsigned procesadores = 0;
  };
  void ponerOpcionesArranque(OpcionesArranque o) { opcionesArranque_ = std::move(o); }

  // --- PHP (the environment and the scripts of the application)
  // Ours, then the four fixed entries, then the application's local/entorno.json; a name
  // given twice keeps its last value.
  std::vector<std::string> entorno() const;
  struct SalidaScript {
    std::string texto;  // standard output and error together, as written
    Hecho resultado;    // start error or non-zero exit status
  };
  // Runs "script [argument]" (split at the first space) in the application folder, to its
  // end, with texto on its standard input.
  SalidaScript phpScript(const std::string& script, const std::string& entrada) const;

  // --- config.php
  // The 19 values of a new installation for the company name (a new initial password each time).
  ConfigPHP configBase(const std::string& empresa) const;
  // Writes config.php from the map (MyFiles created 0755 first; the file 0600).
  Hecho escribirConfig(const ConfigPHP& valores, Disco& disco = DiscoDelSistema()) const;

  // Lets the status page's firewall button reach the shell's opening of the firewall.
  void ponerCortafuegos(std::function<Hecho(int)> f) { cortafuegos_ = std::move(f); }

 private:
  friend Resultado<std::unique_ptr<Local>> NuevoLocal(const std::string&, Bucle&, Reloj&);
  Local(std::string raiz, Bucle& b, Reloj& reloj);

  Hecho iniciar();
  void tareas();
  // Stores what the start made, unless `Parar` came first (then it is an error).
  Hecho guardarMaria(std::unique_ptr<Maria> m);
  Hecho guardarPool(std::unique_ptr<Pool> p);
  // A piece line shown but not logged (the package's progress in between).
  void piezaSinAnotar(const std::string& nombre, const std::string& texto);

  const std::string raiz_;
  Bucle& b_;
  Reloj& reloj_;
  std::string prog_;
  std::function<Hecho(int)> cortafuegos_;
  Bienvenida bienvenida_ = bv::bienvenida;
  std::function<Hecho(bool)> copia_;
  OpcionesArranque opcionesArranque_;

  std::mutex arranque_mu_;  // guards maria_, pool_ (the pointers) and parado_
  std::unique_ptr<Maria> maria_;
  std::unique_ptr<Pool> pool_;
  bool parado_ = false;

  // Declared after the pool, so it goes first: it forwards to the pool.
  std::unique_ptr<PuertaDelTpv> puerta_;
  std::thread hiloPuerta_;
  std::thread hiloTareas_;
  std::mutex tareas_mu_;  // guards finTareas_, which ends the periodic task's pause
  std::condition_variable tareas_cv_;
  bool finTareas_ = false;

  // The settings as made at creation: ports and secrets never change afterwards, so they
  // are read without the lock.
  LocalCfg cfgInicial_;

  mutable std::mutex mu_;  // guards cfg_, piezas_, error_, listo_
  LocalCfg cfg_;
  std::map<std::string, std::string> piezas_;
  std::string error_;
  bool listo_ = false;
};

// Loads or creates the settings under raiz (the "local" folder of the data folder): free
// ports from 8080 and 33060, new passwords and key pair when clave_root is empty, and saves
// them. Errors: raiz cannot be created, no key pair, local.json cannot be written.
Resultado<std::unique_ptr<Local>> NuevoLocal(const std::string& raiz, Bucle& b,
                                             Reloj& reloj = RelojReal());

}  // namespace bv
