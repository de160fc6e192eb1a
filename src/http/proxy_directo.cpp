#include "http/proxy_directo.h"

#include <boost/asio/post.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "http/proxy_inverso.h"
#include "http/reenvio_fastcgi.h"

namespace bv::detalle {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

bool ReenvioEnCurso::Iniciar() {
  if (!reenvio_ || !c_.Lector().is_done()) return false;
  AnteReenvio ante;
  try {
    // Delivered from whichever thread gives the backend back: posted to this connection's
    // strand, and given back at once when the connection has gone meanwhile.
    EntregaReenvio entregar = [w = std::weak_ptr<void>(c_.Retener()), yo = this](Reenvio r) {
      auto c = w.lock();
      if (!c) {
        if (r.devolver) r.devolver();
        return;
      }
      try {
        asio::post(yo->c_.Socket().get_executor(),
                   [c, yo, r = std::move(r)]() mutable { yo->llego(std::move(r)); });
      } catch (const std::exception&) {
        if (r.devolver) r.devolver();
        yo->c_.CerrarYa();
      }
    };
    ante = reenvio_(c_.Peticion(), entregar);
  } catch (const std::exception&) {
    return false;
  }
  if (auto* destino = std::get_if<Reenvio>(&ante)) return reenviar(std::move(*destino));
  auto* turno = std::get_if<TurnoReenvio>(&ante);
  if (turno == nullptr) return false;
  turno_ = std::move(*turno);
  vigilarCliente();
  return true;
}

bool ReenvioEnCurso::reenviar(Reenvio&& destino) {
  std::shared_ptr<ReenvioEnVuelo> r;
  try {
    if (destino.fastcgi) {
      r = std::make_shared<ReenvioFastcgi>(c_.Socket().get_executor(), std::move(destino));
    } else {
      r = std::make_shared<ReenvioAsincrono>(c_.Socket().get_executor(), std::move(destino));
    }
    r->Iniciar(c_.Peticion(), c_.Cliente(),
               [this, yo = c_.Retener()](bool enMemoria) { listo(enMemoria); });
  } catch (const std::exception&) {
    // Out of memory: the backend goes back (with r, or here when r never took it).
    if (!r && destino.devolver) destino.devolver();
    return false;
  }
  enCurso_ = r;
  return true;
}

void ReenvioEnCurso::llego(Reenvio&& destino) {
  turno_.reset();
  if (c_.Cerrada()) {
    if (destino.devolver) destino.devolver();
    return;
  }
  // Nothing else can answer this request now: without a forward the connection ends.
  if (!reenviar(std::move(destino))) c_.CerrarYa();
}

void ReenvioEnCurso::vigilarCliente() {
  // The watch holds the connection: nothing else does while its request waits its turn.
  c_.Socket().async_wait(
      tcp::socket::wait_read, [this, c = c_.Retener()](boost::system::error_code ec) {
        if (!turno_) return;  // the turn came meanwhile
        if (!ec) {
          // Readable: the client's end, or the next request sent ahead, which stays unread.
          char byte;
          c_.Socket().non_blocking(true, ec);
          if (!ec) c_.Socket().receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
          if (!ec || ec == asio::error::would_block) return;
        }
        Cancelar();
        c_.CerrarYa();
      });
}

ReenvioEnCurso::~ReenvioEnCurso() {
  // A turn still queued refers to this connection's delivery: it must leave the queue.
  if (turno_ && turno_->abandonar) (void)turno_->abandonar();
}

void ReenvioEnCurso::Cancelar() {
  if (auto t = std::exchange(turno_, std::nullopt); t && t->abandonar) (void)t->abandonar();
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
