// A request without a body forwarded from the connection's I/O thread to a loopback backend
// that is free at this moment (see `ReenvioDirecto` and `ReenvioAsincrono`), so that it
// waits for no handler thread. An answer whole in memory is handed over on the strand; a
// longer one goes on from a handler thread, which waits for the backend as a handler would.
// Ownership: a member of its connection, reached as its `Cauce`; the forward in flight
// holds itself (this keeps a weak pointer to cancel it). Threads: the connection's strand
// only.
#pragma once

#include <memory>

#include "http/cauce.h"
#include "http/servidor.h"

namespace bv {
class ReenvioAsincrono;
}  // namespace bv

namespace bv::detalle {

class ReenvioEnCurso {
 public:
  ReenvioEnCurso(Cauce& conexion, const ReenvioDirecto& reenvio) : c_(conexion), reenvio_(reenvio) {}

  // The request forwarded, when it has no body and a backend is free; false leaves it to
  // the handler.
  bool Iniciar();
  // The connection is closing: a forward still waiting for its backend ends at once.
  void Cancelar();

 private:
  void listo(bool enMemoria);

  Cauce& c_;
  const ReenvioDirecto& reenvio_;
  std::weak_ptr<ReenvioAsincrono> enCurso_;
};

}  // namespace bv::detalle
