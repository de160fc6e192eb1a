#include <cstdlib>

#include "base/entorno.h"

namespace bv {

std::string variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v ? std::string(v) : std::string();
}

}  // namespace bv
