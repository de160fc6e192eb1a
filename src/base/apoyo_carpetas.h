// Test support for folders: a private folder for each test in the system's temporary one, and
// the names a folder holds. Header only, so that the tests that also run under Wine, without
// tests/apoyo, have it too. Test code only; one thread.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/carpetas.h"
#include "base/disco.h"

namespace bv::prueba {

// A `CarpetaPrivada` of the test's own, removed with all it holds when the test is done. A
// test cannot go on without one: a failure to make it throws, which the test reports.
inline CarpetaPrivada carpetaTemporal() {
  auto c = CarpetaPrivada::EnTemporal("bv-prueba-");
  if (!c) throw std::runtime_error(c.error().Mensaje());
  return std::move(*c);
}

// The names in carpeta in byte order; none when it cannot be read.
inline std::vector<std::string> nombres(const std::string& carpeta) {
  std::vector<std::string> n;
  if (auto l = DiscoDelSistema().Listar(carpeta)) {
    for (const EntradaCarpeta& e : *l) n.push_back(e.nombre);
  }
  return n;
}

}  // namespace bv::prueba
