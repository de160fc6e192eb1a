/*
 * Opens the web port, builds the HTTP server over the pool and the first-run page, and blocks
 * serving it. `servir` and `Parar` may meet in either order: the stop mark and the server pointer,
 * under one lock, settle who came first.
 */
#include "local_pos/local_web.h"

#include <fmt/format.h>

#include "base/diario.h"
#include "base/escucha.h"
#include "local_pos/local.h"
#include "local_pos/local_php.h"
#include "local_pos/puerta.h"

namespace bv {

PuertaDelTpv::PuertaDelTpv(Local& local, Pool& pool, Bienvenida bienvenida)
    : local_(local), pool_(pool), bienvenida_(std::move(bienvenida)) {}

PuertaDelTpv::~PuertaDelTpv() { Parar(); }

void PuertaDelTpv::servir() {
  const int puerto = local_.PuertoWeb();
  auto escucha = Escucha::Abrir("0.0.0.0", std::to_string(puerto));
  if (!escucha) {
    const std::string texto = fmt::format("No se puede abrir el puerto {}: {}", puerto, escucha.error().Mensaje());
    local_.ponerError(texto);
    Registrar(texto);
    return;
  }
  Puerta puerta;
  puerta.app = local_.app();
  // Asked afresh on each call, unlike the app folder read once above. Both lambdas hold `this`, so
  // this object must outlive their use.
  puerta.instalado = [this] { return local_.instalado(); };
  puerta.bienvenida = [this](Intercambio& x) { bienvenida_(local_, x, cerrojo_instalacion_); };
  puerta.pool = &pool_;
  std::shared_ptr<ServidorHttp> servidor;
  {
    std::lock_guard b(servidor_mu_);
    // An earlier `Parar` found no server to stop, so none may start now.
    if (parado_) return;
    servidor_ = servidorDePuerta(std::move(*escucha), std::move(puerta));
    // This copy lets `Servir` block without the lock, which `Parar` needs.
    servidor = servidor_;
  }
  // Logged before it counts as ready, so that whoever waits for ready finds the line.
  local_.pieza(kPiezaTPV, "Listo en " + local_.URL());
  local_.marcarListo();
  servidor->Servir();
}

bool PuertaDelTpv::Instalando() {
  std::unique_lock l(cerrojo_instalacion_, std::try_to_lock);
  return !l.owns_lock();
}

void PuertaDelTpv::Parar() {
  std::shared_ptr<ServidorHttp> servidor;
  {
    std::lock_guard b(servidor_mu_);
    parado_ = true;
    servidor = servidor_;
  }
  if (servidor) servidor->Parar();
}

}  // namespace bv
