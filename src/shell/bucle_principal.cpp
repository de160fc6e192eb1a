#include "shell/bucle_principal.h"

#include <chrono>

namespace bv {

// FIXME: step the print loop once it exists; an agent without a step and without a token
// only waits, touching no network.
void buclePrincipal(Reloj& reloj) {
  for (;;) reloj.Dormir(std::chrono::seconds(2));
}

}  // namespace bv
