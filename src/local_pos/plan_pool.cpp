#include "local_pos/plan_pool.h"

#include <algorithm>

namespace bv {

PlanPool planPool(const VistaPool& v, Monotono ahora, Duracion esperaParaCrecer,
                  Duracion vidaOciosa) {
  PlanPool p;
  const auto antes = [&p](Monotono t) {
    if (!p.revisar || t < *p.revisar) p.revisar = t;
  };
  // Only one start at a time: a flood of slow requests waits for each new worker before it
  // may ask for the next, and the cap bounds them all.
  if (v.colaDesde && !v.arrancando && v.enMarcha < v.maximo) {
    const Monotono cuando = *v.colaDesde + esperaParaCrecer;
    if (ahora >= cuando) {
      p.crecer = true;
    } else {
      antes(cuando);
    }
  }
  for (const auto& [i, desde] : v.extrasOciosos) {
    const Monotono cuando = desde + vidaOciosa;
    if (ahora >= cuando) {
      p.parar.push_back(i);
    } else {
      antes(cuando);
    }
  }
  return p;
}

int maximoTrabajadores(int base, unsigned procesadores, std::uint64_t memoriaMB) {
  int maximo = base + std::max(4, 2 * static_cast<int>(procesadores));
  if (memoriaMB != 0)
    maximo = std::min<std::uint64_t>(maximo, std::max<std::uint64_t>(memoriaMB / 64, 1));
  maximo = std::min(maximo, 16);
  return std::max(maximo, base);
}

}  // namespace bv
