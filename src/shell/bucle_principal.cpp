#include "shell/bucle_principal.h"

#include <chrono>

namespace bv {

Duracion vueltaPrincipal(Bucle& bucle) {
  if (bucle.DebePasar()) return bucle.Paso();
  return std::chrono::seconds(2);
}

void buclePrincipal(Bucle& bucle, Reloj& reloj) {
  for (;;) reloj.Dormir(vueltaPrincipal(bucle));
}

}  // namespace bv
