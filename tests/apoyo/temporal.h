// Test helpers: scoped environment variables and small file utilities, and (from
// base/apoyo_carpetas.h) the temporary folder removed at the end of the test,
// `carpetaTemporal()`. Test threads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/apoyo_carpetas.h"

namespace bv::prueba {

// Sets (or, with nullopt, unsets) a variable for the life of the object.
class VariableTemporal {
 public:
  VariableTemporal(std::string nombre, std::optional<std::string> valor);
  ~VariableTemporal();
  VariableTemporal(const VariableTemporal&) = delete;
  VariableTemporal& operator=(const VariableTemporal&) = delete;

 private:
  std::string nombre_;
  std::optional<std::string> anterior_;
};

std::string leerArchivo(const std::string& ruta);
void escribirArchivo(const std::string& ruta, const std::string& datos);
// n bytes that no compressor shrinks (a photo, a PDF), the same for the same semilla.
std::string incomprimible(std::size_t n, std::uint64_t semilla = 88172645463325252ULL);
// Permission bits of a file (st_mode & 07777), or -1 when it is missing.
int permisos(const std::string& ruta);

}  // namespace bv::prueba
