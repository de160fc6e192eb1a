/*
 * Gives the page its tablet notices with Windows named, including the prompt to accept.
 */
#include "status_web/tablets.h"

namespace bv {

const TextosTablets& textosTablets() {
  static const TextosTablets t{"¿Las tablets no entran? Windows puede estar bloqueándolas:",
                               "Listo: acepta el aviso de Windows y las tablets ya podrán entrar."};
  return t;
}

}  // namespace bv
