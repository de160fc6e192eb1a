/*
 * Lets one thread cut short another's sleep: Tocar sets a flag under the lock and notifies, and
 * Dormir waits for that flag and clears it.
 */
#include "base/timbre.h"

namespace bv {

void Timbre::Tocar() {
  {
    Llave l(timbre_mu_);
    tocado_ = true;
  }
  despertar_.notify_one();
}

void Timbre::Olvidar() {
  Llave l(timbre_mu_);
  tocado_ = false;
}

bool Timbre::Dormir(Reloj& reloj, Duracion d) {
  if (&reloj != &RelojReal()) {
    {
      Llave l(timbre_mu_);
      if (tocado_) {
        tocado_ = false;
        return true;
      }
    }
    reloj.Dormir(d);
    Llave l(timbre_mu_);
    const bool tocado = tocado_;
    tocado_ = false;
    return tocado;
  }
  const auto hasta = std::chrono::steady_clock::now() + d;
  Llave l(timbre_mu_);
  // The flag decides, so a spurious wake goes back to waiting, and the fixed deadline keeps
  // repeated waits from adding up.
  while (!tocado_ && l.EsperarHasta(despertar_, hasta)) {
  }
  const bool tocado = tocado_;
  tocado_ = false;
  return tocado;
}

}  // namespace bv
