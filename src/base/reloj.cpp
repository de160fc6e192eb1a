#include "base/reloj.h"

#include <thread>

namespace bv {
namespace {

class RelojDelSistema final : public Reloj {
 public:
  Monotono AhoraMonotono() const override { return std::chrono::steady_clock::now(); }
  Pared AhoraPared() const override { return std::chrono::system_clock::now(); }
  void Dormir(Duracion d) override {
    if (d > Duracion::zero()) std::this_thread::sleep_for(d);
  }
};

}  // namespace

Reloj& RelojReal() {
  static RelojDelSistema reloj;
  return reloj;
}

}  // namespace bv
