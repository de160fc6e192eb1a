// The idle PHP workers of the pool, handed to requests in the order they began to wait.
//
// `Tomar` gives an idle worker at once or queues its caller; `TomarOEsperar` does the same
// for a caller that must not block (the front door's I/O threads), which is told later
// through a function of its own; `Devolver` hands a worker
// straight to the oldest waiter, or makes it idle when nobody waits (a worker the pool has
// just started joins the same way). Of the idle workers the one given back last goes out
// first: it is the one whose process and files are warm, and the others stay idle long
// enough for the pool to stop the extra ones once the rush is over. A worker given back as
// not sound (its process ended) goes behind every idle one instead. A waiter whose stop token fires
// (its client went away) leaves the queue and takes nothing. Workers are small indices chosen by
// the pool; each is held by at most one caller or sits idle once. For the pool's growth and
// shrinking it tells since when requests have waited without a break and since when each idle
// worker is idle, and takes an idle worker out for good (`QuitarSiOcioso`).
//
// Threads: any. libres_mu_ guards the idle workers and the queue of waiters; nothing else
// is locked while it is held, and nothing is called with it held. Each blocked waiter sleeps
// on a condition of its own, so a returned worker wakes exactly one thread however many
// wait; a waiter that does not block is told on the thread that gives the worker back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>
#include <vector>

#include "base/cerrojo.h"
#include "base/reloj.h"

namespace bv {

class Libres {
 public:
  // Workers 0 … n−1, all idle, handed out first in that order. hueco: how long the queue
  // may stand empty and still count as unbroken (see `ColaDesde`).
  explicit Libres(std::size_t n, Duracion hueco = {});
  Libres(const Libres&) = delete;
  Libres& operator=(const Libres&) = delete;

  // Blocks until a worker is this caller's; nothing when `parada` fires first. enCola, when
  // given, is called (with no lock held) once the caller is queued, before it sleeps.
  std::optional<std::size_t> Tomar(std::stop_token parada,
                                   const std::function<void()>& enCola = {});
  // An idle worker when one is idle and nobody waits, else nothing; never blocks.
  std::optional<std::size_t> TomarSiLibre();

  // A place in the queue of a caller that does not block.
  class Turno;
  // An idle worker now, when one is idle and nobody waits; otherwise a place in the queue,
  // among the blocked callers in arrival order, and `entregar` is later called exactly once
  // with the worker, on the thread that gives it back, with no lock held, unless the place
  // is given up first. Never blocks.
  std::variant<std::size_t, std::shared_ptr<Turno>> TomarOEsperar(
      std::function<void(std::size_t)> entregar);
  // Gives up a place: true when it was still waiting (`entregar` is never called); false when
  // its worker is already handed over, and `entregar` has been or is being called.
  bool Abandonar(const std::shared_ptr<Turno>& turno);
  // sano false: the worker's process has ended; it is handed out only when no other is idle.
  void Devolver(std::size_t trabajador, bool sano = true);

  // Takes the worker out if it is idle (it is then nobody's until `Devolver`); whether it was.
  bool QuitarSiOcioso(std::size_t trabajador);

  // For tests and the status of the pool.
  std::size_t Ociosos() const;
  std::size_t Esperando() const;
  // Since when some request has been waiting all the time (the queue has not emptied since,
  // or only for moments shorter than hueco, as it does between the quick requests of a
  // steady stream): a pool too small for such a stream waits this long too, although each
  // request waits only a moment. Nothing when nobody waits.
  std::optional<Monotono> ColaDesde() const;
  // The idle workers and since when each is idle.
  std::vector<std::pair<std::size_t, Monotono>> OciososDesde() const;

 private:
  // A plain condition and a flag set by a stop callback, rather than a condition waiting on
  // the token itself: that wait was seen to lose its wake-up with mingw-w64's threads.
  struct Espera {
    std::condition_variable despertar;
    std::optional<std::size_t> asignado;  // guarded by libres_mu_, as is ido
    bool ido = false;                     // the caller's token fired
    Monotono desde = std::chrono::steady_clock::now();
    // A caller that does not block: told through this instead of the condition.
    std::function<void(std::size_t)> entregar;
  };
  // What is left to do once libres_mu_ is released: tell a caller that does not block.
  using Aviso = std::function<void()>;
  [[nodiscard]] Aviso DevolverBloqueado(std::size_t trabajador, bool sano, Monotono ahora)
      BV_REQUIERE(libres_mu_);
  // The idle worker that goes out first (there must be one).
  std::size_t sacarOcioso() BV_REQUIERE(libres_mu_);
  void sinEsperas() BV_REQUIERE(libres_mu_);
  // The first waiter of an empty queue has come.
  void empiezaEspera(Monotono ahora) BV_REQUIERE(libres_mu_);

  const Duracion hueco_;
  // Guards ociosos_, ociosoDesde_, esperas_, colaDesde_, vaciaDesde_ and the waits they hold.
  mutable Cerrojo libres_mu_;
  std::deque<std::size_t> ociosos_ BV_GUARDADO_POR(libres_mu_);
  // By worker: since when it is idle, nothing while it is taken. Grown only for a worker
  // never seen before, so that giving one back never allocates under the lock.
  std::vector<std::optional<Monotono>> ociosoDesde_ BV_GUARDADO_POR(libres_mu_);
  std::deque<Espera*> esperas_ BV_GUARDADO_POR(libres_mu_);
  // Since when the queue has stood unbroken, and when it last emptied.
  std::optional<Monotono> colaDesde_ BV_GUARDADO_POR(libres_mu_);
  std::optional<Monotono> vaciaDesde_ BV_GUARDADO_POR(libres_mu_);
};

class Libres::Turno {
 private:
  friend class Libres;
  Espera espera;
};

}  // namespace bv
