// `Local`, the start and stop of the local POS: it owns the settings (local.json), the piece
// lines the status page shows and the application, and runs the database server, the PHP
// worker pool, the front door and the periodic tasks. One per program run, created by
// `NuevoLocal` with everything it depends on, and kept for the whole process.
// Threads: any. `Iniciar` runs once on a task of its own; `Parar` may come from the signal
// task at any moment of it. `arranque_mu_` guards what they share (the package's PHP, the
// database manager, the worker pool and the front door as stored, and the stop mark), so
// `Parar` stops exactly what was stored and nothing is started after it. The front door and
// the periodic task run on threads the supervisor owns; destroying it (tests only: the
// program keeps it for life) ends them. The parts have locks of their own; none is held while
// another is taken.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/afluencia.h"
#include "base/cerrojo.h"
#include "base/reloj.h"
#include "base/resultado.h"
#include "local_pos/ajustes.h"
#include "local_pos/aplicacion.h"
#include "local_pos/partes_copia.h"
#include "local_pos/piezas.h"
#include "local_pos/puerta_del_tpv.h"
#include "mdns/respondedor.h"
#include "status_web/local.h"

namespace bv {

class Bucle;
class Maria;
class Php;
class Pool;
struct OpcionesPool;

// What the start needs from outside; tests shorten or redirect it.
struct OpcionesArranque {
  // Where the package comes from (empty: the running program, then the download area).
  std::optional<std::string> programa;
  std::optional<std::string> base;
  // The pool's waits and ports (tests).
  std::function<void(OpcionesPool&)> ajustarPool;
  // Logical processors (0: asked of the system).
  unsigned procesadores = 0;
  // The most PHP workers at once while the owner's slow pages keep the others busy (0: from
  // the processors and the memory, see maximoTrabajadores).
  int maxTrabajadores = 0;
  // The interfaces the front door answers its name on (multicast DNS); none: no name. The
  // program gives the system's; the tests of the start leave the machine's network alone.
  std::function<std::vector<mdns::Interfaz>()> interfacesNombre;
  // The status page's port, which the first-run page links to.
  int puertoEstado = 9181;
};

// What the local POS is given by whoever wires the program.
struct DependenciasLocal {
  // The first-run page the front door serves while the application is not installed.
  Bienvenida bienvenida = bv::bienvenida;
  // The cloud backup of the parts it names (forzar), for the periodic task; none: the task
  // reports it missing.
  std::function<Hecho(const PartesCopia&, bool)> copia;
  // Opens the firewall to the web port, for the status page's button.
  std::function<Hecho(int)> cortafuegos;
  OpcionesArranque arranque;
};

class Local final : public LocalParaWeb {
 public:
  ~Local() override;
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;

  // --- status page (LocalParaWeb)
  bool Listo() const override { return piezas_.Listo(); }
  bool Instalado() const override { return aplicacion_.Instalado(); }
  int PuertoWeb() const override { return ajustes_->inicial().PuertoWeb; }
  std::vector<std::string> DireccionesRed() const override;
  std::string NombreRed() const override { return piezas_.NombreRed(); }
  EstadoLocal Estado() const override { return piezas_.Estado(); }
  std::string VersionTPV() const override { return ajustes_->Cfg().Version; }
  std::vector<ArchivoInforme> ArchivosInforme() const override;
  Hecho PermitirTablets() override;

  // "http://localhost:%d" with the web port.
  std::string URL() const;

  // --- the parts, for the collaborators that take one of them
  Ajustes& ajustes() { return *ajustes_; }
  Piezas& piezas() { return piezas_; }
  Aplicacion& aplicacion() { return aplicacion_; }
  Bucle& bucle() { return b_; }
  // The requests the application has had through the front door, the print queue's
  // excepted: a count that moves while the shop works.
  std::uint64_t Visitas() const { return visitas_.load(std::memory_order_relaxed); }
  // The package's PHP and the database manager once the start stored them (null before).
  Php* php();
  Maria* maria();

  // --- start and stop
  // The whole start (package, copy, database, deploy, workers, front door, periodic tasks);
  // a failure is kept as the error and logged. Returns when the runtime is up or has failed.
  void Iniciar();
  // Stops the worker pool, then the database server, each only if the start stored it; from
  // then on the start starts nothing more. Returns at once while the start downloads.
  void Parar();

 private:
  friend Resultado<std::unique_ptr<Local>> NuevoLocal(const std::string&, Bucle&, Reloj&,
                                                      DependenciasLocal);
  Local(std::string raiz, std::unique_ptr<Ajustes> ajustes, Bucle& b, Reloj& reloj,
        DependenciasLocal d);

  Hecho iniciar();
  // The periodic task; puerta is the front door and php the package's PHP, which outlive it.
  void tareas(PuertaDelTpv* puerta, const Php& php);
  // Stores what the start made, unless `Parar` came first (then it is an error).
  Hecho guardarMaria(std::unique_ptr<Maria> m);
  Hecho guardarPool(std::unique_ptr<Pool> p);

  const std::unique_ptr<Ajustes> ajustes_;
  Piezas piezas_;
  Aplicacion aplicacion_;
  Bucle& b_;
  Reloj& reloj_;
  const DependenciasLocal d_;
  // Before the pool, which counts in it.
  Afluencia afluencia_;
  std::atomic<std::uint64_t> visitas_{0};

  Cerrojo arranque_mu_;  // guards php_, maria_, pool_, puerta_ (the pointers) and parado_
  std::unique_ptr<Php> php_ BV_GUARDADO_POR(arranque_mu_);
  std::unique_ptr<Maria> maria_ BV_GUARDADO_POR(arranque_mu_);
  std::unique_ptr<Pool> pool_ BV_GUARDADO_POR(arranque_mu_);
  bool parado_ BV_GUARDADO_POR(arranque_mu_) = false;

  // Declared after the pool, so it goes first: it forwards to the pool.
  std::unique_ptr<PuertaDelTpv> puerta_ BV_GUARDADO_POR(arranque_mu_);
  std::thread hiloPuerta_;
  std::thread hiloTareas_;
  Cerrojo tareas_mu_;  // guards finTareas_, which ends the periodic task's pause
  std::condition_variable tareas_cv_;
  bool finTareas_ BV_GUARDADO_POR(tareas_mu_) = false;
};

// The settings loaded or made under raiz (see `NuevosAjustes`) and the local POS around them.
// Errors: those of the settings.
Resultado<std::unique_ptr<Local>> NuevoLocal(const std::string& raiz, Bucle& b,
                                             Reloj& reloj = RelojReal(), DependenciasLocal d = {});

}  // namespace bv
