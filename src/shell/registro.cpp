#include "shell/registro.h"

#include <filesystem>
#include <system_error>

#include "base/carpetas.h"
#include "base/rutas.h"

namespace bv {

void registro(const std::string& carpetaDatos, Diario& diario) {
  const std::string log = unirRuta(carpetaDatos, "agente.log");
  std::error_code ec;
  const auto tam = std::filesystem::file_size(ruta(log), ec);
  if (!ec && tam > kLimiteLog) {
    std::filesystem::rename(ruta(log), ruta(log + ".1"), ec);  // on failure keep appending
  }
  (void)crearCarpetas(carpetaDatos, 0755);
  auto salida = Fichero::Anexar(log, 0644);
  if (salida) diario.Dirigir(std::move(*salida));
}

}  // namespace bv
