// When the PHP worker pool grows and shrinks, decided from a view of it at one moment:
// requests waiting without a break for `esperaParaCrecer` (every worker busy: one slow
// request, or a stream of quick ones that the workers cannot keep up with) start one more worker
// (one at a time, never past the cap), and an extra worker idle for `vidaOciosa` is stopped.
// The workers of the base count are never stopped. Pure: the pool gives the view and the
// time, so the rule is tested on any clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/reloj.h"

namespace bv {

struct VistaPool {
  int enMarcha = 0;                   // workers running or starting, base ones included
  int maximo = 0;                     // the cap
  bool arrancando = false;            // an extra worker is starting and does not serve yet
  std::optional<Monotono> colaDesde;  // since when requests have waited without a break
  std::vector<std::pair<std::size_t, Monotono>> extrasOciosos;  // idle extra workers, idle since
};

struct PlanPool {
  bool crecer = false;
  std::vector<std::size_t> parar;   // extra workers to stop
  std::optional<Monotono> revisar;  // when to look again; none: when the pool says
};

PlanPool planPool(const VistaPool& v, Monotono ahora, Duracion esperaParaCrecer,
                  Duracion vidaOciosa);

// The cap for a computer: the base count plus two workers a processor (at least four, for
// the owner's slow pages), at most one worker per 64 MB of memory and 16 in all, never
// below the base count. memoriaMB 0: unknown, not a limit.
int maximoTrabajadores(int base, unsigned procesadores, std::uint64_t memoriaMB);

}  // namespace bv
