/*
 * Hands out the fixed Spanish firewall wording by reference to one function-local static.
 */
#include "status_web/tablets.h"

namespace bv {

const TextosTablets& textosTablets() {
  static const TextosTablets t{
      "¿Las tablets no entran? El cortafuegos de este ordenador puede estar bloqueándolas:",
      "Listo: el cortafuegos ya deja entrar a las tablets."};
  return t;
}

}  // namespace bv
