/*
 * Steps the print loop when it is due, and otherwise looks again within two seconds.
 */
#include "shell/bucle_principal.h"

#include <chrono>

namespace bv {

Duracion vueltaPrincipal(Bucle& bucle) {
  if (bucle.DebePasar()) return bucle.Paso();
  return std::chrono::seconds(2);
}

void buclePrincipal(Bucle& bucle) {
  for (;;) bucle.Dormir(vueltaPrincipal(bucle));
}

}  // namespace bv
