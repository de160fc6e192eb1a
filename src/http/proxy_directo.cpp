#include "http/proxy_directo.h"

#include <exception>
#include <optional>
#include <utility>

#include "http/proxy_inverso.h"

namespace bv::detalle {

bool ReenvioEnCurso::Iniciar() {
  if (!reenvio_ || !c_.Lector().is_done()) return false;
  std::optional<Reenvio> destino;
  try {
    destino = reenvio_(c_.Peticion());
  } catch (const std::exception&) {
    return false;
  }
  if (!destino) return false;
  std::shared_ptr<ReenvioAsincrono> r;
  try {
    r = std::make_shared<ReenvioAsincrono>(c_.Socket().get_executor(), std::move(*destino));
    r->Iniciar(c_.Peticion(), c_.Cliente(),
               [this, yo = c_.Retener()](bool enMemoria) { listo(enMemoria); });
  } catch (const std::exception&) {
    // Out of memory: the backend goes back (with r, or here when r never took it).
    if (!r && destino->devolver) destino->devolver();
    return false;
  }
  enCurso_ = r;
  return true;
}

void ReenvioEnCurso::Cancelar() {
  if (auto r = std::exchange(enCurso_, {}).lock()) r->Cancelar();
}

// The backend's answer has begun (or the backend failed).
void ReenvioEnCurso::listo(bool enMemoria) {
  auto r = std::exchange(enCurso_, {}).lock();
  if (!r || c_.Cerrada()) return;
  const Manejador entregar = [r](Intercambio& x) { (void)r->Entregar(x); };
  if (enMemoria) return c_.AtenderAqui(entregar);
  c_.Encargar(entregar);
}

}  // namespace bv::detalle
