// The main loop: the main thread's life after start-up. It never returns.
#pragma once

#include "base/reloj.h"

namespace bv {

[[noreturn]] void buclePrincipal(Reloj& reloj);

}  // namespace bv
