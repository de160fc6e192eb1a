#include "base/aleatorio.h"

#include <cstdlib>
#include <vector>

#include "base/cripto.h"

namespace bv {

std::string aleatorio(size_t n) {
  std::vector<unsigned char> bytes(n);
  if (!bytesAleatorios(bytes)) {
    // Without a secure source no token or password can be made safely: better to stop than
    // to hand out a guessable one.
    std::abort();
  }
  return hex(bytes);
}

}  // namespace bv
