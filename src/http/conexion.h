// One connection of the HTTP server: reads each request's head under its deadlines, hands it
// to a file, a free backend or a handler thread, keeps the connection alive, closes lingering.
// Its parts (the exchange, a file being sent, a forward) are members that reach it only as
// their `Cauce` (cauce.h), which it implements privately: the server sees `Iniciar` and
// `Cerrar`, the parts what a part may do.
// Ownership: shared; every operation in flight, and the handler working on it, hold it.
// Threads: its strand, except `Cerrar` (any thread) and `EscribirSinEsperar` (a handler
// thread); descriptor_mu_ keeps the strand from closing the socket while a handler writes.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/cerrojo.h"
#include "base/reloj.h"
#include "http/archivo_directo.h"
#include "http/archivos_abiertos.h"
#include "http/cauce.h"
#include "http/intercambio_conexion.h"
#include "http/manejadores.h"
#include "http/proxy_directo.h"
#include "http/servidor.h"

namespace bv::detalle {

class Conexion;
using ListaConexiones = std::list<std::weak_ptr<Conexion>>;

// What the connections of one server share with it, fixed once the server is built. Each
// connection holds it (shared), so it outlives them all.
class Servicio {
 public:
  Servicio(Manejador m, ArchivoDirecto a, ReenvioDirecto r, const OpcionesServidor& o)
      : manejador(std::move(m)),
        archivos(std::move(a)),
        reenvio(std::move(r)),
        op(o),
        manejadores(std::make_shared<Manejadores>(o.maxManejadores, limites::kHiloOcioso)),
        abiertos(limites::kMaxArchivosAbiertos, limites::kVidaArchivoAbierto,
                 [] { return RelojReal().AhoraMonotono(); }) {}
  virtual ~Servicio() = default;
  Servicio(const Servicio&) = delete;
  Servicio& operator=(const Servicio&) = delete;

  // Any thread, once per connection, from its destructor: the connection listed at `it`
  // has ended.
  virtual void Baja(ListaConexiones::iterator it) = 0;

  const Manejador manejador;
  const ArchivoDirecto archivos;
  const ReenvioDirecto reenvio;
  const OpcionesServidor op;
  const std::shared_ptr<Manejadores> manejadores;
  ArchivosAbiertos abiertos;  // what `archivos` named lately, still open
};

// No deadline: between operations. Deadlines are read from the process's real clock: Asio's
// steady_timer waits on the same one, so a fake clock could not move them.
inline constexpr Monotono kNunca = Monotono::max();

class Conexion final : private Cauce, public std::enable_shared_from_this<Conexion> {
 public:
  Conexion(std::shared_ptr<Servicio> servicio, boost::asio::ip::tcp::socket socket);
  ~Conexion();  // Servicio::Baja
  Conexion(const Conexion&) = delete;
  Conexion& operator=(const Conexion&) = delete;

  // Starts reading requests; `alta` is its place in the server's list.
  void Iniciar(ListaConexiones::iterator alta);
  // Any thread: every pending operation ends with an error, and nothing new starts.
  void Cerrar();

 private:
  // What its parts may do (cauce.h).
  boost::asio::ip::tcp::socket& Socket() override { return socket_; }
  http::request_parser<http::buffer_body>& Lector() override { return *lector_; }
  boost::beast::flat_buffer& Entrada() override { return buffer_; }
  const std::string& Cliente() const override { return cliente_; }
  bool Cerrada() const override { return cerrada_; }
  std::shared_ptr<void> Retener() override { return shared_from_this(); }
  void Plazo(std::chrono::milliseconds d) override;
  void SinPlazo() override { vence_ = kNunca; }
  void PrepararCabeceras(CabecerasSalientes& c) override;
  void CerrarAlTerminar() override { seguir_ = false; }
  std::size_t EscribirSinEsperar(std::string_view a, std::string_view b) override;
  void Respondida(bool seguir) override;
  void CerrarYa() override;
  void Encargar(Manejador m) override;
  void AtenderAqui(const Manejador& m) override;

  void siguientePeticion();
  void leerCabeceras();
  void cabecerasLeidas(boost::system::error_code ec);
  void rechazar(http::status estado, std::string_view mensaje);
  void descartar();
  void tirar();
  void armar(Monotono t);

  const std::shared_ptr<Servicio> servicio_;
  boost::asio::ip::tcp::socket socket_;
  std::string cliente_;
  std::optional<ListaConexiones::iterator> alta_;  // its place in the list

  // Strand only (and the handler thread while it waits for an operation it started).
  boost::beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::buffer_body>> lector_;
  std::array<char, 16 * 1024> basura_;
  // The deadline of the operation in progress (kNunca between operations) and the time the
  // connection's one timer is set for: a deadline moves with a clock read, the timer only
  // when a deadline comes earlier than it, so a kept-alive request costs no timer work.
  boost::asio::steady_timer temporizador_;
  Monotono vence_ = kNunca;
  Monotono armadoPara_ = kNunca;
  // Set on the strand before the handler starts, then the handler thread's.
  bool seguir_ = false;  // the answer kept the connection alive
  // Written on the strand under descriptor_mu_, which a handler thread holds while it
  // writes an answer into the socket itself (see EscribirSinEsperar). Not marked as guarded:
  // the strand, its only writer, reads it without the lock.
  Cerrojo descriptor_mu_;
  bool cerrada_ = false;

  // Its parts, built last: they keep a reference to it and to what it holds.
  IntercambioConexion intercambio_;
  EnvioArchivo archivo_;
  ReenvioEnCurso reenvio_;
};

}  // namespace bv::detalle
