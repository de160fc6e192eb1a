#include "base/carpetas.h"

#include <filesystem>
#include <system_error>

#include "base/aleatorio.h"
#include "base/rutas.h"

namespace bv {

Hecho borrarArbol(const std::string& r) {
  std::error_code ec;
  std::filesystem::remove_all(ruta(r), ec);
  if (ec) return Error("borrar " + r + ": " + ec.message());
  return {};
}

Resultado<CarpetaPrivada> CarpetaPrivada::Crear(const std::string& raiz, const std::string& prefijo) {
  // A name already taken (a folder left by a killed run) is only a reason to draw another.
  for (int intento = 0; intento < 5; ++intento) {
    const std::string r = unirRuta(raiz, prefijo + aleatorio(8));
    auto hecha = crearCarpeta(r, 0700);
    if (!hecha) return hecha.error();
    if (*hecha) return CarpetaPrivada(r);
  }
  return Error("crear una carpeta en " + raiz + ": todos los nombres probados existen ya");
}

CarpetaPrivada::~CarpetaPrivada() {
  if (!ruta_.empty()) (void)borrarArbol(ruta_);
}

std::string CarpetaPrivada::operator/(const std::string& nombre) const { return unirRuta(ruta_, nombre); }

}  // namespace bv
