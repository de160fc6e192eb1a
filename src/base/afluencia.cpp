#include "base/afluencia.h"

#include <algorithm>

namespace bv {

void Afluencia::Entra() { enCurso_.fetch_add(1); }

void Afluencia::Sale() {
  // The waiter counts itself in before it looks at enCurso_, and waits under the lock: a
  // notification sent under the same lock cannot fall between its look and its sleep.
  if (enCurso_.fetch_sub(1) == 1 && esperando_.load() > 0) {
    Llave l(calma_mu_);
    calma_.notify_all();
  }
}

bool Afluencia::EsperarCalma(Duracion d) {
  const auto hasta = std::chrono::steady_clock::now() + d;
  Llave l(calma_mu_);
  esperando_.fetch_add(1);
  bool calma = enCurso_.load() <= 0;
  while (!calma && l.EsperarHasta(calma_, hasta)) calma = enCurso_.load() <= 0;
  calma = calma || enCurso_.load() <= 0;
  esperando_.fetch_sub(1);
  return calma;
}

CederElPaso::CederElPaso(Afluencia* afluencia, Reloj& reloj)
    : afluencia_(afluencia), reloj_(reloj), desde_(reloj.AhoraMonotono()) {}

void CederElPaso::operator()() {
  if (afluencia_ == nullptr || afluencia_->EnCurso() <= 0) return;
  const Monotono ahora = reloj_.AhoraMonotono();
  const Duracion trabajado = (ahora - desde_) - esperado_;
  const Duracion margen = std::min(trabajado - esperado_, Afluencia::kEsperaMaxima);
  if (margen <= Duracion::zero()) return;
  afluencia_->EsperarCalma(margen);
  esperado_ += reloj_.AhoraMonotono() - ahora;
}

}  // namespace bv
