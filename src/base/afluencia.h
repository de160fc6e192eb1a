// The till's traffic, for work the shop must not feel (the backup): background
// priority alone leaves the tills sharing the computer's caches, memory and disk with it,
// so that work also steps aside, between two of its blocks, while any till request is being
// served.
//
// `Afluencia` counts the requests in flight: whoever serves them (the PHP worker pool) calls
// `Entra` when one starts and `Sale` when it ends; both are one atomic step unless background
// work is waiting for the till to go quiet. `CederElPaso` is one piece of background work's
// share: called between its blocks, it returns at once while the till is quiet, and otherwise
// waits until it is, or for at most kEsperaMaxima at a time and never longer in all than the
// work has run itself, so that a till that is never quiet costs the backup at most about
// twice its time alone.
//
// Threads: `Entra` and `Sale` on any thread; a `CederElPaso` belongs to the thread doing the
// work. Locks: calma_mu_ pairs with the condition a waiting piece of work sleeps on; nothing
// else is taken while it is held.
#pragma once

#include <atomic>
#include <condition_variable>

#include "base/cerrojo.h"
#include "base/reloj.h"

namespace bv {

class Afluencia {
 public:
  // The longest a piece of work waits at once, however busy the till.
  static constexpr Duracion kEsperaMaxima = std::chrono::milliseconds(250);

  Afluencia() = default;
  Afluencia(const Afluencia&) = delete;
  Afluencia& operator=(const Afluencia&) = delete;

  void Entra();
  void Sale();
  int EnCurso() const { return enCurso_.load(); }

  // Waits until no request is in flight, for at most d of real time; whether it is quiet.
  bool EsperarCalma(Duracion d);

 private:
  std::atomic<int> enCurso_{0};
  // How many wait in EsperarCalma: only then does the last request out take the lock.
  std::atomic<int> esperando_{0};
  Cerrojo calma_mu_;  // what calma_ waits with; the counters are atomic
  std::condition_variable calma_;
};

class CederElPaso {
 public:
  // afluencia null: never waits. The work's time counts from here, on reloj.
  explicit CederElPaso(Afluencia* afluencia, Reloj& reloj = RelojReal());
  void operator()();
  // How long it has waited in all.
  Duracion Esperado() const { return esperado_; }

 private:
  Afluencia* afluencia_;
  Reloj& reloj_;
  Monotono desde_;
  Duracion esperado_{0};
};

}  // namespace bv
