/*
 * Finds the running program's own path by reading the /proc/self/exe link; program names get no
 * suffix here.
 */
#include <filesystem>
#include <system_error>

#include "base/programa.h"

namespace bv {

std::string ejecutable(std::string_view nombre) { return std::string(nombre); }

Resultado<std::string> rutaDelPrograma() {
  std::error_code ec;
  auto r = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error("no se sabe dónde está el programa: " + ec.message());
  return r.native();
}

}  // namespace bv
