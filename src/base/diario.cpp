#include "base/diario.h"

#include <fmt/chrono.h>

namespace bv {

std::string lineaDeDiario(Pared cuando, std::string_view mensaje) {
  std::string linea;
  try {
    const std::tm t = fmt::localtime(std::chrono::system_clock::to_time_t(cuando));
    linea = fmt::format("{:%Y/%m/%d %H:%M:%S} ", t);
  } catch (const fmt::format_error&) {
    // Only a clock far outside the calendar gets here; the message still counts.
    linea = "0000/00/00 00:00:00 ";
  }
  linea.append(mensaje);
  if (mensaje.empty() || mensaje.back() != '\n') linea.push_back('\n');
  return linea;
}

void Diario::Dirigir(Fichero salida) {
  Llave l(salida_mu_);
  salida_ = std::move(salida);
}

void Diario::Escribir(std::string_view mensaje) {
  const std::string linea = lineaDeDiario(reloj_.AhoraPared(), mensaje);
  Llave l(salida_mu_);
  (void)salida_.Escribir(linea);
}

Diario& DiarioGlobal() {
  static Diario diario(RelojReal());
  return diario;
}

}  // namespace bv
