#include "local_pos/local.h"

#include "local_pos/mariadb.h"
#include "local_pos/pool.h"
#include "local_pos/red.h"

namespace bv {

Local::Local(std::string raiz, std::unique_ptr<Ajustes> ajustes, Bucle& b, Reloj& reloj,
             DependenciasLocal d)
    : ajustes_(std::move(ajustes)),
      aplicacion_(std::move(raiz), ajustes_->inicial()),
      b_(b),
      reloj_(reloj),
      d_(std::move(d)) {}

Resultado<std::unique_ptr<Local>> NuevoLocal(const std::string& raiz, Bucle& b, Reloj& reloj,
                                             DependenciasLocal d) {
  auto ajustes = NuevosAjustes(raiz, reloj);
  if (!ajustes) return ajustes.error();
  return std::unique_ptr<Local>(new Local(raiz, std::move(*ajustes), b, reloj, std::move(d)));
}

std::string Local::URL() const { return "http://localhost:" + std::to_string(PuertoWeb()); }

std::vector<std::string> Local::DireccionesRed() const {
  return direccionesParaTablets(direccionesDeInterfaces(), PuertoWeb());
}

Hecho Local::PermitirTablets() {
  if (!d_.cortafuegos) return Error("no se puede abrir el cortafuegos desde aquí");
  return d_.cortafuegos(PuertoWeb());
}

}  // namespace bv
