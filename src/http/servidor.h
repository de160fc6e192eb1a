// An HTTP/1.1 server over a claimed `Escucha`, for the status page and the front door.
//
// Connections are asynchronous on a small fixed pool of I/O threads, so thousands of idle
// keep-alive clients cost memory, not threads. Once a request's headers have arrived (and
// passed the checks every server makes: one Host, one Content-Length, no transfer coding
// but "chunked"), the handler is called on a handler thread, never on an I/O thread, so it
// may block (printing, waiting for a backend). The handler decides on the headers alone
// (refuse, redirect, pick a body limit) and only then reads the body, as a stream or whole;
// "100 Continue" goes out when it first asks for the body, so refused uploads are never
// sent. It answers whole (`Responder`, which hands the answer to the connection and returns
// at once: it is in memory already) or streamed (`Empezar`, `Escribir`, `Terminar`, each
// returning once its bytes are handed to the socket, so a slow client slows the handler
// instead of filling memory). Answers to HEAD lose their body here.
// Two kinds of request never wait for a handler thread: static files (`ArchivoDirecto`) and
// requests without a body forwarded to an idle loopback backend (`ReenvioDirecto`), whose
// answer, once whole in memory, is handed over on the I/O thread; a longer one goes on from a
// handler thread.
//
// Threads: `Servir` blocks its caller; `Parar` (any thread) stops accepting, closes every
// connection and waits for running handlers. An `Intercambio` belongs to the handler call
// it was given to and must not be used after the handler returns. conexiones_mu_ guards the
// list of live connections; the handler pool has a lock of its own; each connection's
// descriptor_mu_ keeps its socket from being closed while a handler writes a whole answer
// into it directly; no code holds two of them.
// Running out of anything (descriptors, memory, threads) drops a connection, never the
// process.
// Inside, in detalle: the connection (conexion.h) and what its parts see of it (cauce.h),
// the exchange a handler gets (intercambio_conexion.h), files and forwards that skip the
// handler (archivo_directo.h, proxy_directo.h) and the handler threads (manejadores.h).
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/beast/http.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/escucha.h"
#include "base/resultado.h"

namespace bv {

namespace http = boost::beast::http;
struct AplicacionFastcgi;
using CabecerasEntrantes = http::request_header<>;
using CabecerasSalientes = http::response_header<>;
using PeticionEntrante = http::request<http::string_body>;
using RespuestaSaliente = http::response<http::string_body>;

// The server's limits. Each is what a client may cost before it is answered or dropped.
namespace limites {
using namespace std::chrono_literals;
// From the first byte of a request to the end of its headers; then the connection closes.
inline constexpr std::chrono::milliseconds kTiempoCabeceras = 30s;
// A kept-alive connection with no new request is closed after this.
inline constexpr std::chrono::milliseconds kTiempoInactivo = 60s;
// A body that stops arriving, or a client that stops taking the answer, for this long.
inline constexpr std::chrono::milliseconds kTiempoSinDatos = 30s;
// Request line and headers together; larger ones are answered 431.
inline constexpr std::size_t kMaxCabeceras = 64 * 1024;
// Open connections; over this the server stops accepting until one ends (the kernel's
// backlog holds the rest), it never spins.
inline constexpr std::size_t kMaxConexiones = 4096;
// Descriptors the process may need besides the connections (files, pipes, children).
inline constexpr std::size_t kMargenDescriptores = 512;
// After a failed accept (out of descriptors, out of memory) the next try waits this long.
inline constexpr std::chrono::milliseconds kEsperaAceptar = 100ms;
// I/O threads unless told otherwise. They only move bytes; handlers run elsewhere.
inline constexpr int kHilosES = 2;
// Handler threads running at once; more requests wait for one in arrival order. Idle
// threads end after kHiloOcioso, so a burst leaves nothing behind.
inline constexpr int kMaxManejadores = 128;
inline constexpr std::chrono::milliseconds kHiloOcioso = 2s;
// After an answer that left part of the request body unread, what is still coming is read
// and thrown away for at most this long before closing, so that the client sees the answer
// instead of a reset.
inline constexpr std::chrono::milliseconds kTiempoDescarte = 5s;
// Files sent directly stay open this long for the next requests of the same path (see
// archivos_abiertos.h), at most this many at once.
inline constexpr std::chrono::milliseconds kVidaArchivoAbierto = 1s;
inline constexpr std::size_t kMaxArchivosAbiertos = 64;
}  // namespace limites

// One request and its answer, as the handler sees them. Handler thread only (and, for a
// forwarded answer already in memory, the connection's I/O thread, see `ReenvioDirecto`).
class Intercambio {
 public:
  virtual ~Intercambio() = default;

  virtual const CabecerasEntrantes& Peticion() const = 0;
  // The client's address and port as text, for X-Forwarded-For and logs.
  virtual std::string Cliente() const = 0;

  // Whether the request has a body to read (a Content-Length above 0, or chunked).
  virtual bool TieneCuerpo() const = 0;
  // The next bytes of the body into destino (at most max); 0 at its end. The first call
  // sends "100 Continue" when the client asked for it. An error when the body is malformed,
  // the client goes away or stops sending for kTiempoSinDatos.
  virtual Resultado<std::size_t> Leer(char* destino, std::size_t max) = 0;
  // The whole body when it has at most max bytes; with more, the first max + 1 bytes and
  // `demasiado` set (the rest stays unread).
  struct Cuerpo {
    std::string datos;
    bool demasiado = false;
  };
  Resultado<Cuerpo> LeerHasta(std::size_t max);

  // A complete answer. Content-Length follows the body; keep-alive follows the request and
  // the server (set Connection: close to close). Returns before it is sent; a client that
  // does not take it loses its connection.
  virtual Hecho Responder(RespuestaSaliente r) = 0;
  // A streamed answer: the status and headers (sent with the first piece of the body), then
  // the body through `Escribir`, ended by `Terminar`. With a Content-Length in the headers exactly
  // that many bytes must follow; without one the body is sent chunked (or up to the close, to
  // HTTP/1.0).
  virtual Hecho Empezar(CabecerasSalientes cabeceras) = 0;
  virtual Hecho Escribir(std::string_view trozo) = 0;
  virtual Hecho Terminar() = 0;
  // Whether the answer has begun (headers sent or queued): after that an error can only
  // be reported by dropping the connection, which the server does when the handler returns
  // without `Terminar`.
  virtual bool Empezada() const = 0;

  // Fires when the client closes its end before the handler reads or answers: a browser that
  // gave up while the request waited for something (a busy backend). Watching starts at the
  // first call; data from the client (a body, a next request) ends the watch without firing.
  virtual std::stop_token SeFue() = 0;
};

// Called once per request on a handler thread. A handler that returns without answering
// gets a 500 sent for it; exceptions never leave it (they are caught and logged).
using Manejador = std::function<void(Intercambio&)>;

// Requests answered with a file from disk on the I/O threads, without a handler thread, as
// a web server serves static assets (see archivo_estatico.h): called with the headers of
// each GET or HEAD without body, it returns the file's path (UTF-8), or empty text for the
// handler to take the request. It runs on an I/O thread: a lookup in the file system at
// most, never a wait. A file that cannot be opened goes to the handler too.
using ArchivoDirecto = std::function<std::string(const CabecerasEntrantes&)>;

// A request that a loopback backend answers, forwarded from the I/O threads without waiting
// for a handler thread (see proxy_inverso.h): the backend's port, the text of the 502 when
// it cannot answer, whether it died (asked when its answer ends where its connection does),
// and what gives the backend back once the exchange is over, whichever way it ends: called
// exactly once, on an I/O thread or a handler thread.
struct Reenvio {
  unsigned short puerto = 0;
  std::string textoError;
  std::function<bool()> murio;
  std::function<void()> devolver;
  // The backend is a FastCGI responder running this application (reenvio_fastcgi.h), not
  // an HTTP server.
  std::shared_ptr<const AplicacionFastcgi> fastcgi;
};
// A backend promised for later to a request that has to wait for one: `abandonar` gives the
// place up when the client goes first, and says whether it still waited (false: the backend
// is already on its way to the request's `EntregaReenvio`, which gives it back).
struct TurnoReenvio {
  std::function<bool()> abandonar;
};
// How a promised backend reaches its request: called once, on any thread, never waiting.
using EntregaReenvio = std::function<void(Reenvio)>;
// Called on an I/O thread with the headers of each request without a body that no file
// answered: a backend that is free at this moment; a turn, when the request has to wait for
// one (entregar is then called later, on any thread, unless the turn is given up first);
// or nothing, and the handler takes the request. Never waits.
using AnteReenvio = std::variant<std::monostate, Reenvio, TurnoReenvio>;
using ReenvioDirecto =
    std::function<AnteReenvio(const CabecerasEntrantes&, const EntregaReenvio& entregar)>;

// For small servers that want each request whole: reads the body (at most maxCuerpo
// bytes; larger ones are answered 413 "Petición demasiado grande", unreadable ones 400)
// and sends what f returns.
Manejador manejadorCompleto(std::function<RespuestaSaliente(const PeticionEntrante&)> f,
                            std::size_t maxCuerpo);

// Times and counts of `limites`, which tests shorten, and the I/O threads, which a server
// that forwards every request (the local POS's front door) sizes to the computer.
struct OpcionesServidor {
  std::chrono::milliseconds tiempoCabeceras = limites::kTiempoCabeceras;
  std::chrono::milliseconds tiempoInactivo = limites::kTiempoInactivo;
  std::chrono::milliseconds tiempoSinDatos = limites::kTiempoSinDatos;
  std::size_t maxConexiones = limites::kMaxConexiones;
  int maxManejadores = limites::kMaxManejadores;
  std::chrono::milliseconds tiempoDescarte = limites::kTiempoDescarte;
  int hilosES = limites::kHilosES;  // below one: one
};

class ServidorHttp {
 public:
  using Opciones = OpcionesServidor;

  ServidorHttp(std::unique_ptr<Escucha> escucha, Manejador manejador, Opciones opciones = {},
               ArchivoDirecto archivos = {}, ReenvioDirecto reenvio = {});
  ~ServidorHttp();  // Parar()
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  unsigned short Puerto() const { return puerto_; }
  // Serves until `Parar`; the calling thread is one of the I/O threads.
  void Servir();
  void Parar();

  // For tests and the load check: open connections and handler threads right now.
  std::size_t Conexiones() const;
  int HilosManejadores() const;

  struct Estado;  // shared with the connections, which may outlive a call

 private:
  std::shared_ptr<Estado> estado_;
  const unsigned short puerto_;
};

// The checks every request's headers pass, once Beast has parsed them, before a handler
// sees them: at most one Host, Origin and Content-Length, and no transfer coding but a
// lone "chunked" (never beside a Content-Length). Failing ones are answered 400.
bool cabecerasValidas(const CabecerasEntrantes& p);

// Beast (1.74) hands out boost::string_view; the program speaks std::string_view.
inline std::string_view vista(boost::beast::string_view s) { return {s.data(), s.size()}; }

// A complete answer: status, Content-Type, body.
RespuestaSaliente respuesta(const CabecerasEntrantes& p, http::status estado, std::string tipo,
                            std::string cuerpo);

}  // namespace bv
