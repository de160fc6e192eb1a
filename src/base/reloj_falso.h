// A clock for tests: time stands still until the code under test sleeps or the test calls
// `Avanzar`. Thread-safe (one lock guards the time).
#pragma once

#include <mutex>

#include "base/cerrojo.h"
#include "base/reloj.h"

namespace bv {

class RelojFalso final : public Reloj {
 public:
  RelojFalso()
      : mono_(Monotono{} + std::chrono::hours(1000)),
        pared_(std::chrono::sys_days{std::chrono::year{2026} / 9 / 29} + std::chrono::hours(10)) {}

  Monotono AhoraMonotono() const override {
    Llave l(tiempo_mu_);
    return mono_;
  }
  Pared AhoraPared() const override {
    Llave l(tiempo_mu_);
    return pared_;
  }
  void Dormir(Duracion d) override {
    Llave l(tiempo_mu_);
    if (d > Duracion::zero()) {
      mono_ += d;
      pared_ += std::chrono::duration_cast<Pared::duration>(d);
    }
  }

  void Avanzar(Duracion d) {
    Llave l(tiempo_mu_);
    mono_ += d;
    pared_ += std::chrono::duration_cast<Pared::duration>(d);
  }

 private:
  mutable Cerrojo tiempo_mu_;  // guards mono_ and pared_
  Monotono mono_ BV_GUARDADO_POR(tiempo_mu_);
  Pared pared_ BV_GUARDADO_POR(tiempo_mu_);
};

}  // namespace bv
