// A request without a body forwarded from the connection's I/O thread to a loopback backend
// (see `ReenvioDirecto` and `ReenvioAsincrono`), so that it waits for no handler thread: at
// once when a backend is free, or, when the request has to wait for one, once its turn comes
// (meanwhile the connection only watches for the client going away, which gives the turn
// up), over HTTP or FastCGI as the backend speaks. An answer whole in memory is handed over
// on the strand; a longer one goes on from a handler thread, which waits for the backend as
// a handler would.
// Ownership: a member of its connection, reached as its `Cauce`; the forward in flight
// holds itself (this keeps a weak pointer to cancel it); a request waiting its turn is held
// by the watch on its client, and a backend on its way holds the connection only weakly.
// Threads: the connection's strand only, except the turn's delivery, which posts to it.
#pragma once

#include <memory>
#include <optional>

#include "http/cauce.h"
#include "http/servidor.h"

namespace bv {
class ReenvioEnVuelo;
}  // namespace bv

namespace bv::detalle {

class ReenvioEnCurso {
 public:
  ReenvioEnCurso(Cauce& conexion, const ReenvioDirecto& reenvio)
      : c_(conexion), reenvio_(reenvio) {}
  ~ReenvioEnCurso();
  ReenvioEnCurso(const ReenvioEnCurso&) = delete;
  ReenvioEnCurso& operator=(const ReenvioEnCurso&) = delete;

  // The request forwarded now or later, when it has no body and the backend takes it; false
  // leaves it to the handler.
  bool Iniciar();
  // The connection is closing: a forward still waiting for its backend ends at once, and a
  // turn still waiting is given up.
  void Cancelar();

 private:
  // Starts the forward to destino; false when it could not start (destino was given back).
  bool reenviar(Reenvio&& destino);
  // On the strand: the turn's backend has come.
  void llego(Reenvio&& destino);
  // While a turn waits: the client's side is watched, so that a client that goes away gives
  // its place up instead of holding a backend for nobody.
  void vigilarCliente();
  void listo(bool enMemoria);

  Cauce& c_;
  const ReenvioDirecto& reenvio_;
  std::weak_ptr<ReenvioEnVuelo> enCurso_;
  std::optional<TurnoReenvio> turno_;  // while a turn waits
};

}  // namespace bv::detalle
