#include "base/proceso.h"

#include <string>

namespace bv {

void ocultar(Orden& orden) { orden.oculta = true; }

Corrida ejecutar(const Orden& orden) {
  auto p = Proceso::Lanzar(orden);
  if (!p) return {std::string(), p.error()};
  Hecho r = (*p)->Esperar();
  return {(*p)->Texto(), std::move(r)};
}

Resultado<int> ejecutarYEsperar(const std::string& programa, const std::vector<std::string>& args) {
  Orden orden;
  orden.programa = programa;
  orden.args = args;
  ocultar(orden);
  auto p = Proceso::Lanzar(orden);
  if (!p) return p.error();
  (void)(*p)->Esperar();
  return (*p)->Estado();
}

namespace detalle {

Error errorDeEstado(int estado, bool porSenal) {
  if (porSenal) return Error("terminado por la señal " + std::to_string(estado));
  return Error("estado de salida " + std::to_string(estado));
}

}  // namespace detalle

}  // namespace bv
