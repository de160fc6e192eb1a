// A clock for tests: time stands still until the code under test sleeps or the test calls
// `Avanzar`. Thread-safe (one lock guards the time).
#pragma once

#include <mutex>

#include "base/reloj.h"

namespace bv {

class RelojFalso final : public Reloj {
 public:
  RelojFalso()
      : mono_(Monotono{} + std::chrono::hours(1000)),
        pared_(std::chrono::sys_days{std::chrono::year{2026} / 9 / 29} + std::chrono::hours(10)) {}

  Monotono AhoraMonotono() const override {
    std::lock_guard l(tiempo_mu_);
    return mono_;
  }
  Pared AhoraPared() const override {
    std::lock_guard l(tiempo_mu_);
    return pared_;
  }
  void Dormir(Duracion d) override {
    std::lock_guard l(tiempo_mu_);
    if (d > Duracion::zero()) {
      mono_ += d;
      pared_ += std::chrono::duration_cast<Pared::duration>(d);
    }
  }

  void Avanzar(Duracion d) {
    std::lock_guard l(tiempo_mu_);
    mono_ += d;
    pared_ += std::chrono::duration_cast<Pared::duration>(d);
  }

 private:
  mutable std::mutex tiempo_mu_;  // guards mono_ and pared_
  Monotono mono_;
  Pared pared_;
};

}  // namespace bv
