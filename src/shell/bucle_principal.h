// The main loop: the main thread's life after start-up. It steps the print loop and sleeps
// what each step asks; an agent that never stepped and has no token only waits, touching no
// network. It never returns.
#pragma once

#include "base/reloj.h"
#include "print_agent/bucle.h"

namespace bv {

// One pass: steps when due and returns how long to sleep before the next pass.
Duracion vueltaPrincipal(Bucle& bucle);

// Sleeps on the loop itself, so that a sale through the local POS ends an idle wait early.
[[noreturn]] void buclePrincipal(Bucle& bucle);

}  // namespace bv
