#include "base/diario.h"

#include <fmt/chrono.h>

#include <filesystem>
#include <system_error>

#include "base/disco.h"
#include "base/rutas.h"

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
  ruta_.clear();
}

bool Diario::DirigirA(const std::string& archivo, std::uintmax_t limite) {
  std::error_code ec;
  std::uintmax_t tam = std::filesystem::file_size(ruta(archivo), ec);
  if (ec) tam = 0;
  // Moved aside before it is opened: on Windows an open file cannot be renamed.
  if (tam > limite && MoverArchivo(archivo, archivo + ".1")) tam = 0;
  auto salida = Fichero::Anexar(archivo, 0644);
  if (!salida) return false;
  Llave l(salida_mu_);
  salida_ = std::move(*salida);
  ruta_ = archivo;
  limite_ = limite;
  escritos_ = tam;
  return true;
}

std::string Diario::Archivo() const {
  Llave l(salida_mu_);
  return ruta_;
}

void Diario::rotar() {
  salida_ = Fichero::ErrorEstandar();  // closes the file, which can then be renamed
  // A rename that fails (another program holds the old generation) leaves the file growing
  // rather than the log lost, and is tried again a limit's worth of lines later.
  (void)MoverArchivo(ruta_, ruta_ + ".1");
  auto nueva = Fichero::Anexar(ruta_, 0644);
  if (!nueva) {
    ruta_.clear();
    return;
  }
  salida_ = std::move(*nueva);
  escritos_ = 0;
}

void Diario::Escribir(std::string_view mensaje) {
  const std::string linea = lineaDeDiario(reloj_.AhoraPared(), mensaje);
  Llave l(salida_mu_);
  (void)salida_.Escribir(linea);
  if (ruta_.empty()) return;
  escritos_ += linea.size();
  if (escritos_ > limite_) rotar();
}

Diario& DiarioGlobal() {
  static Diario diario(RelojReal());
  return diario;
}

}  // namespace bv
