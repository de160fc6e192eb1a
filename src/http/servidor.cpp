#include "http/servidor.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <new>
#include <system_error>
#include <vector>

#include "base/cerrojo.h"
#include "base/descriptores.h"
#include "base/plegado.h"
#include "base/sigpipe.h"
#include "base/texto.h"
#include "http/conexion.h"

namespace bv {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

RespuestaSaliente respuesta(const CabecerasEntrantes& p, http::status estado, std::string tipo,
                            std::string cuerpo) {
  RespuestaSaliente r{estado, p.version()};
  if (!tipo.empty()) r.set(http::field::content_type, tipo);
  r.body() = std::move(cuerpo);
  return r;
}

// What every server refuses: a second Host, Origin or Content-Length (which one would a
// check read, and which one would the application?), and a transfer coding other than
// chunked, whose body could not be told from the next request.
bool cabecerasValidas(const CabecerasEntrantes& p) {
  for (auto campo : {http::field::host, http::field::origin, http::field::content_length}) {
    if (p.count(campo) > 1) return false;
  }
  if (p.count(http::field::transfer_encoding) > 0) {
    if (p.count(http::field::transfer_encoding) != 1 || p.count(http::field::content_length) != 0)
      return false;
    if (!igualesSinMayusculas(recortarEspacios(vista(p[http::field::transfer_encoding])),
                              "chunked"))
      return false;
  }
  return true;
}

// The listener and the list of connections. Shared with the connections (as their
// `Servicio`), which may outlive a call.
struct ServidorHttp::Estado final : detalle::Servicio {
  Estado(std::unique_ptr<Escucha> e, Manejador m, Opciones o, ArchivoDirecto a, ReenvioDirecto r)
      : Servicio(std::move(m), std::move(a), std::move(r), o),
        escucha(std::move(e)),
        ioc(escucha->Contexto()),
        esperaAceptar(std::in_place, ioc) {}

  void aceptar();
  void nueva(tcp::socket s);
  void alta(const std::shared_ptr<detalle::Conexion>& c);
  void Baja(detalle::ListaConexiones::iterator it) override;

  std::unique_ptr<Escucha> escucha;
  asio::io_context& ioc;  // the listener's, run by the thread in `Servir`
  // One more context per further I/O thread, each run by its thread alone; connections are
  // spread over all of them. A connection's whole life is on one thread, so its steps never
  // hand work from one I/O thread to another. Set up by `Servir` before the first accept,
  // then left alone until the destructor.
  std::vector<std::unique_ptr<asio::io_context>> otros;
  std::size_t turno = 0;  // the listener's thread only
  asio::io_context& contextoNuevo() {
    const std::size_t n = turno++ % (otros.size() + 1);
    return n == 0 ? ioc : *otros[n - 1];
  }
  std::optional<asio::steady_timer> esperaAceptar;  // I/O threads only
  std::weak_ptr<Estado> yo;

  mutable Cerrojo conexiones_mu;  // guards the fields below
  std::condition_variable sinConexiones;
  detalle::ListaConexiones conexiones BV_GUARDADO_POR(conexiones_mu);
  std::size_t abiertas BV_GUARDADO_POR(conexiones_mu) = 0;
  bool parado BV_GUARDADO_POR(conexiones_mu) = false;
  // Accepting waits for a connection to end.
  bool enPausa BV_GUARDADO_POR(conexiones_mu) = false;
  bool sirviendo BV_GUARDADO_POR(conexiones_mu) = false;
};

void ServidorHttp::Estado::aceptar() {
  escucha->Aceptor().async_accept(
      asio::make_strand(contextoNuevo()), [yo = yo.lock()](error_code ec, tcp::socket s) {
        {
          Llave l(yo->conexiones_mu);
          if (yo->parado) return;
        }
        if (ec) {
          // Out of descriptors or memory: try again a little later instead of spinning.
          yo->esperaAceptar->expires_after(limites::kEsperaAceptar);
          yo->esperaAceptar->async_wait([yo](error_code) {
            Llave l(yo->conexiones_mu);
            if (!yo->parado) yo->aceptar();
          });
          return;
        }
        yo->nueva(std::move(s));
        // A burst of clients (a page with many assets, a load test) waits in the backlog:
        // take what is already there before going back to the loop.
        auto& aceptor = yo->escucha->Aceptor();
        aceptor.non_blocking(true, ec);
        for (int i = 0; i < 64 && !ec; ++i) {
          {
            Llave l(yo->conexiones_mu);
            if (yo->parado || yo->abiertas >= yo->op.maxConexiones) break;
          }
          tcp::socket otro = aceptor.accept(asio::make_strand(yo->contextoNuevo()), ec);
          if (!ec) yo->nueva(std::move(otro));
        }
        Llave l(yo->conexiones_mu);
        if (yo->parado) return;
        if (yo->abiertas >= yo->op.maxConexiones) {
          yo->enPausa = true;
          return;
        }
        yo->aceptar();
      });
}

void ServidorHttp::Estado::nueva(tcp::socket s) {
  detalle::noHeredable(s);
  error_code ignorado;
  s.set_option(tcp::no_delay(true), ignorado);
  try {
    alta(std::make_shared<detalle::Conexion>(yo.lock(), std::move(s)));
  } catch (const std::bad_alloc&) {
    // The socket closes with the half-built connection; the server goes on.
  }
}

void ServidorHttp::Estado::alta(const std::shared_ptr<detalle::Conexion>& c) {
  detalle::ListaConexiones::iterator it;
  {
    Llave l(conexiones_mu);
    it = conexiones.insert(conexiones.end(), c);
    ++abiertas;
  }
  c->Iniciar(it);
}

void ServidorHttp::Estado::Baja(detalle::ListaConexiones::iterator it) {
  Llave l(conexiones_mu);
  conexiones.erase(it);
  --abiertas;
  if (abiertas == 0) sinConexiones.notify_all();
  if (enPausa && !parado && abiertas < op.maxConexiones) {
    enPausa = false;
    asio::post(ioc, [yo = yo.lock()] {
      Llave l2(yo->conexiones_mu);
      if (!yo->parado) yo->aceptar();
    });
  }
}

ServidorHttp::ServidorHttp(std::unique_ptr<Escucha> escucha, Manejador manejador, Opciones opciones,
                           ArchivoDirecto archivos, ReenvioDirecto reenvio)
    : estado_(std::make_shared<Estado>(std::move(escucha), std::move(manejador), opciones,
                                       std::move(archivos), std::move(reenvio))),
      puerto_(estado_->escucha->Puerto()) {
  estado_->yo = estado_;
  // A descriptor per connection, and room for the files, pipes and children besides them:
  // with Linux's default soft limit of 1,024 the page would go unanswered long before
  // maxConexiones.
  (void)ampliarDescriptores(opciones.maxConexiones + limites::kMargenDescriptores);
}

ServidorHttp::~ServidorHttp() {
  Parar();
  // Handlers still queued in the stopped context hold connections, which hold the state:
  // destroying the context now releases them.
  estado_->esperaAceptar.reset();
  estado_->escucha.reset();
  estado_->otros.clear();
}

void ServidorHttp::Servir() {
  auto& e = *estado_;
  {
    Llave l(e.conexiones_mu);
    if (e.parado || e.sirviendo) return;
  }
  // The further threads and their contexts, before any connection can be given to one.
  // Room first, so that once a thread runs a context nothing can fail before the context is
  // kept; a context without its thread never gets a connection.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> trabajos;
  std::vector<std::thread> hilos;
  try {
    const auto n = static_cast<std::size_t>(std::max(e.op.hilosES, 1) - 1);
    trabajos.reserve(n);
    hilos.reserve(n);
    e.otros.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto c = std::make_unique<asio::io_context>(1);
      trabajos.push_back(asio::make_work_guard(*c));
      try {
        hilos.emplace_back([c = c.get()] {
          const SigpipeRetenido sinSenal;
          c->run();
        });
      } catch (const std::system_error&) {
        trabajos.pop_back();
        throw;
      }
      e.otros.push_back(std::move(c));
    }
  } catch (const std::exception&) {
    // Out of threads or memory: fewer I/O threads, still serving.
  }
  bool parado;
  {
    Llave l(e.conexiones_mu);
    parado = e.parado;
    if (!parado) {
      e.sirviendo = true;
      e.aceptar();
    }
  }
  if (parado) {  // stopped while the threads started: they end without a connection
    trabajos.clear();
    for (auto& h : hilos) h.join();
    return;
  }
  auto trabajo = asio::make_work_guard(e.ioc);
  {
    // Files go out by sendfile, which cannot refuse the signal per call.
    const SigpipeRetenido sinSenal;
    e.ioc.run();
  }
  for (auto& h : hilos) h.join();
}

void ServidorHttp::Parar() {
  auto& e = *estado_;
  std::vector<std::shared_ptr<detalle::Conexion>> abiertas;
  bool sirviendo;
  {
    Llave l(e.conexiones_mu);
    if (e.parado) return;
    e.parado = true;
    sirviendo = e.sirviendo;
    for (auto& w : e.conexiones) {
      if (auto s = w.lock()) abiertas.push_back(std::move(s));
    }
  }
  if (!sirviendo) {
    e.escucha->Cerrar();
    return;
  }
  asio::post(e.ioc, [yo = estado_] {
    yo->escucha->Cerrar();
    yo->esperaAceptar->cancel();
  });
  for (auto& c : abiertas) c->Cerrar();
  abiertas.clear();
  // Handlers blocked on their connection see it closed and return.
  e.manejadores->Parar();
  {
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Llave l(e.conexiones_mu);
    while (e.abiertas != 0 && l.EsperarHasta(e.sinConexiones, hasta)) {
    }
  }
  e.ioc.stop();
  for (auto& c : e.otros) c->stop();
}

std::size_t ServidorHttp::Conexiones() const {
  Llave l(estado_->conexiones_mu);
  return estado_->abiertas;
}

int ServidorHttp::HilosManejadores() const { return estado_->manejadores->Hilos(); }

}  // namespace bv
