// The print loop: one `Paso` asks the queue for at most one job, prints it, reports the
// outcome and says how long to wait; every five minutes (and after `Conectar`/`Detectar`)
// it also reports the printers. It keeps the agent's state for the status page.
//
// A job printed whose "print-done" was not acknowledged stays in the record of printed jobs
// (`Impresos`): the next steps send its report again before asking for another job, and if
// the queue hands it out again it is reported done, not printed twice.
//
// Threads: `Paso` and `Dormir` run only on the main thread, `Despertar` on any; the other
// operations are called from status page requests and the local POS's periodic task. `mu_` guards
// e_, espera_, ultimoInforme_ and the client's Cfg. It is never held while listing printers,
// talking to the queue, printing or writing the record; the record is used by `Paso` alone and
// needs no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/cerrojo.h"
#include "base/reloj.h"
#include "base/timbre.h"
#include "print_agent/cliente.h"
#include "print_agent/impresora.h"
#include "print_agent/impresos.h"

namespace bv {

struct Registro {
  Pared Hora{};
  std::int64_t ID = 0;  // 0 for direct prints
  std::string Destino;
  std::string Impresora;  // the printer actually used
  bool Ok = false;
  std::string Error;
  // Handed out again after it printed: reported done, not printed a second time.
  bool YaImpreso = false;
  // The printer took the ticket but is in trouble (print_agent/aviso.h): it waits there.
  std::string Aviso = {};
};

struct Estado {
  bool Conectado = false;
  std::string Error;  // of the last failed request for a job
  // The list last reported to the POS; only ever replaced whole, so copies share it.
  std::shared_ptr<const std::vector<Impresora>> Impresoras;
  std::vector<Registro> Trabajos;  // newest first, at most 20
  Pared UltimoPaso{};              // zero (the epoch) before the first step
};

inline constexpr size_t kMaxRegistros = 20;

// The log's line for a job: its number and destination, the printer and the outcome, never
// its bytes ("Ticket 12 (Barra): impreso en Cocina").
std::string lineaDeTrabajo(const Registro& r);
inline constexpr Duracion kPeriodoInforme = std::chrono::seconds(300);

class Bucle {
 public:
  // Without a record of printed jobs, one in memory only.
  Bucle(std::unique_ptr<Cliente> c, Impresoras& i, Reloj& reloj,
        std::unique_ptr<Impresos> impresos = nullptr);

  // One step; returns how long to wait before the next one.
  Duracion Paso();
  // Sleeps d on the loop's clock (the main thread, between steps). When the last step found
  // the queue empty, a `Despertar` ends that wait early; a back-off after an error is always
  // waited out whole.
  void Dormir(Duracion d);
  // There may be a job now (a sale went through the local POS's front door): the wait after
  // an empty queue ends at once. Any thread; a call while a step runs makes the next wait end
  // at once too.
  void Despertar();
  // A copy of the state: records added later do not show in it.
  bv::Estado Estado() const;
  // New address and token from the next request on; printers reported at the next step.
  void Conectar(const Config& cfg);
  void Detectar();
  // "scheme://host[:port]" of the configured POS, or empty text.
  std::string Origen() const;
  // The configured POS address (the client's Cfg.URL).
  std::string Direccion() const;
  // Adds a row to the last jobs (direct and test prints) and logs its line.
  void Anotar(Registro r);
  // Whether the main loop should step: a step was made before, or a token is set.
  bool DebePasar() const;

 private:
  void anotar(Registro r) BV_REQUIERE(mu_);
  Duracion masEspera() BV_REQUIERE(mu_);
  void avisarPendientes(const Config& cola);
  void guardarImpresos();

  const std::unique_ptr<Cliente> c_;
  Impresoras& i_;
  Reloj& reloj_;
  const std::unique_ptr<Impresos> impresos_;  // `Paso` only
  std::string falloGuardar_;                  // `Paso` only: the last failure to write it
  Timbre timbre_;
  bool vacia_ = false;  // `Paso` and `Dormir` only: the last step found the queue empty

  mutable Cerrojo mu_;  // guards e_, espera_, ultimoInforme_ and c_'s Cfg
  bv::Estado e_ BV_GUARDADO_POR(mu_);
  Duracion espera_ BV_GUARDADO_POR(mu_){0};
  std::optional<Monotono> ultimoInforme_ BV_GUARDADO_POR(mu_);  // nullopt: never
};

}  // namespace bv
