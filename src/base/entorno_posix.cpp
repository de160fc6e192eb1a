/*
 * Reads the environment through the C library, giving empty text for an unset variable and copying
 * entries up to the null that ends `environ`.
 */
#include <cstdlib>

#include "base/entorno.h"

extern char** environ;

namespace bv {

bool nombresSinMayusculas() { return false; }

std::vector<std::string> entornoDelProceso() {
  std::vector<std::string> r;
  for (char** e = environ; *e != nullptr; ++e) r.emplace_back(*e);
  return r;
}

std::string variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v ? std::string(v) : std::string();
}

}  // namespace bv
