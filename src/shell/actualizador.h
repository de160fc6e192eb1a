// The program keeps itself up to date. A background thread asks the download area for its
// signed manifest at start and then every `periodo` (package/actualizacion.h); a newer
// version is downloaded beside the installed program and prepared, and installed once the
// shop is quiet: no till request and no print job for `calma`, no backup running and the
// local POS not in the middle of its start (the owner's button on the status page skips only
// the wait for calm). Installing: the installed program copied aside as the previous version
// (shell/cambio.h) and started as the watchdog (shell/vigilante.h), the local POS stopped in
// order, and this process ends; the watchdog puts the new version in place, starts it, and
// puts the previous one back if it does not come up. Every refusal is logged once, in Spanish, and
// shown on the status page.
//
// Threads: the updater's own thread, and request threads calling `Estado` and `AplicarYa`.
// estado_mu_ guards the page's line, the prepared version and the two wake-up marks (apply
// now, end); nothing else is taken while it is held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/cerrojo.h"
#include "base/disco.h"
#include "base/reloj.h"
#include "package/actualizacion.h"
#include "status_web/actualizacion.h"

namespace bv {

struct OpcionesActualizacion {
  Busqueda busqueda;      // the download area, the key, this program, system and version
  std::string instalado;  // the installed program's path (this process runs it)
  std::string memoria;    // "actualizacion.json" in the data folder
  int puertoEstado = 0;   // passed on to the watchdog, which asks the new version there
  Duracion periodo = std::chrono::hours(4);
  Duracion calma = std::chrono::minutes(10);
  Duracion limite = std::chrono::minutes(5);  // for the new version to come up
};

// The settings from the environment, in milliseconds: BV_ACTUALIZACION_PERIODO,
// BV_ACTUALIZACION_CALMA, BV_ACTUALIZACION_LIMITE (unset, empty or not a number: defaults).
void ajustesDelEntorno(OpcionesActualizacion& o);

// What the updater asks of the rest of the program.
struct TiendaParaActualizar {
  // A number that changes with every till request and every print job.
  std::function<std::uint64_t()> actividad;
  std::function<bool()> copiaEnCurso;
  // The local POS is still starting (neither served nor failed): an update waits for it, so
  // that the watchdog knows what the new version must reach.
  std::function<bool()> arrancando;
  // Whether the local POS is being served and the print loop has stepped: then the new
  // version must reach the same before it counts as healthy.
  std::function<bool()> localListo;
  std::function<bool()> impresionEnMarcha;
  // Stops the local POS in order (nothing in print agent mode).
  std::function<void()> parar;
  // Starts the previous version as the watchdog, with these arguments.
  std::function<Hecho(const std::string& programa, const std::vector<std::string>& args)> lanzar;
  // Ends this process (after the watchdog has been started and the POS stopped).
  std::function<void()> salir;
};

// When the shop was last seen busy: a sample that differs from the previous one is activity.
class Calma {
 public:
  void Ver(std::uint64_t senal, Monotono ahora);
  // No activity for at least d (the first sample counts as activity).
  bool Tranquila(Monotono ahora, Duracion d) const;

 private:
  std::optional<std::uint64_t> ultima_;
  Monotono desde_{};
};

class Actualizador final : public ActualizacionParaWeb {
 public:
  Actualizador(OpcionesActualizacion o, TiendaParaActualizar t, Reloj& reloj,
               Disco& disco = DiscoDelSistema());
  // Ends the thread (tests; the program keeps it for life).
  ~Actualizador() override;
  Actualizador(const Actualizador&) = delete;
  Actualizador& operator=(const Actualizador&) = delete;

  void Iniciar();

  EstadoActualizacion Estado() const override;
  Hecho AplicarYa() override;

 private:
  void hilo();
  // One question to the download area, and the download of what it offers.
  void comprobar(MemoriaActualizacion& m);
  // Waits for the shop to be quiet (or for `AplicarYa`); false when the thread must end.
  bool esperarCalma();
  void aplicar(MemoriaActualizacion& m);
  // Sleeps up to d; true when woken by the end.
  bool dormir(Duracion d);
  void poner(EstadoActualizacion e);
  // A refusal or failure: logged once while it stays the same, and shown.
  void fallo(const std::string& texto);

  const OpcionesActualizacion o_;
  const TiendaParaActualizar t_;
  Reloj& reloj_;
  Disco& disco_;
  std::string ultimoFallo_;                    // the updater's thread only
  std::optional<ProgramaOfrecido> preparada_;  // the updater's thread only
  std::int64_t seriePreparada_ = 0;            // the updater's thread only

  mutable Cerrojo estado_mu_;  // guards estado_, hayPreparada_, aplicarYa_ and fin_
  EstadoActualizacion estado_ BV_GUARDADO_POR(estado_mu_);
  bool hayPreparada_ BV_GUARDADO_POR(estado_mu_) = false;
  bool aplicarYa_ BV_GUARDADO_POR(estado_mu_) = false;
  bool fin_ BV_GUARDADO_POR(estado_mu_) = false;
  std::condition_variable despertar_;
  std::thread hilo_;
};

}  // namespace bv
