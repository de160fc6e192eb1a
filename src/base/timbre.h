// A doorbell for a thread that sleeps between rounds of work: another thread rings it when
// there is work now, and the sleeper wakes before its time instead of finishing the sleep.
// A ring with nobody asleep is kept until the next sleep (or `Olvidar`), so a ring that comes
// while the sleeper is still working is not lost.
//
// Threads: `Tocar` from any thread; `Dormir` and `Olvidar` from the one sleeper. timbre_mu_
// guards the ring; nothing else is called with it held.
#pragma once

#include <condition_variable>

#include "base/cerrojo.h"
#include "base/reloj.h"

namespace bv {

class Timbre {
 public:
  void Tocar();
  // Forgets a ring that came before now: the work it asked for is about to be done.
  void Olvidar();
  // Sleeps d on reloj, or less when rung (before or during the sleep); whether it was rung.
  // The ring is used up. On the real clock the sleep ends at the ring; another clock (tests)
  // sleeps its own way, and a ring kept from before is seen without sleeping at all.
  bool Dormir(Reloj& reloj, Duracion d);

 private:
  Cerrojo timbre_mu_;  // guards tocado_
  std::condition_variable despertar_;
  bool tocado_ BV_GUARDADO_POR(timbre_mu_) = false;
};

}  // namespace bv
