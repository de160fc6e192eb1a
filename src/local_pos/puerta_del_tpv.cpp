#include "local_pos/puerta_del_tpv.h"

#include <fmt/format.h>

#include "base/diario.h"
#include "base/escucha.h"
#include "local_pos/ajustes.h"
#include "local_pos/aplicacion.h"
#include "local_pos/piezas.h"
#include "local_pos/pool.h"
#include "local_pos/puerta.h"

namespace bv {

PuertaDelTpv::PuertaDelTpv(Piezas& piezas, Vinculo vinculo, Pool& pool, Bienvenida bienvenida)
    : piezas_(piezas), vinculo_(vinculo), pool_(pool), bienvenida_(std::move(bienvenida)) {}

PuertaDelTpv::~PuertaDelTpv() { Parar(); }

void PuertaDelTpv::Servir() {
  const int puerto = vinculo_.ajustes.inicial().PuertoWeb;
  auto escucha = Escucha::Abrir("0.0.0.0", std::to_string(puerto));
  if (!escucha) {
    const std::string texto = fmt::format("No se puede abrir el puerto {}: {}", puerto, escucha.error().Mensaje());
    piezas_.ponerError(texto);
    Registrar(texto);
    return;
  }
  Puerta puerta;
  puerta.app = vinculo_.app.app();
  puerta.instalado = [this] { return vinculo_.app.instalado(); };
  puerta.bienvenida = [this](Intercambio& x) { bienvenida_(vinculo_, x, cerrojo_instalacion_); };
  puerta.pool = &pool_;
  std::shared_ptr<ServidorHttp> servidor;
  {
    Llave b(servidor_mu_);
    if (parado_) return;
    servidor_ = servidorDePuerta(std::move(*escucha), std::move(puerta));
    servidor = servidor_;
  }
  // Logged before it counts as ready, so that whoever waits for ready finds the line.
  piezas_.pieza(kPiezaTPV, fmt::format("Listo en http://localhost:{}", puerto));
  piezas_.marcarListo();
  servidor->Servir();
}

bool PuertaDelTpv::Instalando() {
  std::unique_lock l(cerrojo_instalacion_, std::try_to_lock);
  return !l.owns_lock();
}

void PuertaDelTpv::Parar() {
  std::shared_ptr<ServidorHttp> servidor;
  {
    Llave b(servidor_mu_);
    parado_ = true;
    servidor = servidor_;
  }
  if (servidor) servidor->Parar();
}

}  // namespace bv
