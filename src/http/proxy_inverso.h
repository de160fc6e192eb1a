// A single-host reverse proxy to a loopback backend (one PHP worker): the request goes out
// with its method, target, body and Host unchanged, the client's address appended to
// X-Forwarded-For and the hop-by-hop headers removed; the answer comes back streamed with
// its status and headers, hop-by-hop headers removed again. Bodies pass through a fixed
// buffer both ways, so an upload or a download of any size costs the same memory.
//
// One connection to the backend per request, opened and closed by the exchange. Two ways
// in, one way out:
//  - `reenviar`, on a handler thread, which it blocks until the exchange ends;
//  - `ReenvioAsincrono`, started by the server on a connection's strand for a request
//    without a body while a backend is free: connecting, sending and waiting for the
//    answer's first piece cost no thread. An answer that is then whole (nearly every page)
//    is handed over on the strand without a wait; a longer one goes on from a handler
//    thread, the same way as `reenviar`'s.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/servidor.h"

namespace bv {

enum class ResultadoProxy {
  Completo,    // the backend's answer went out whole
  SinBackend,  // the backend could not be reached or failed before answering: the
               // caller's error answer was sent
  Cortado,     // the exchange broke after the answer began, or the client went away;
               // the connection is dropped by the server
};

// Forwards the exchange to 127.0.0.1:puerto. When the backend cannot give an answer, sends
// 502 with `textoError` (plain text, a line end after it) if nothing was sent yet.
// A backend whose answer ends where its connection does (no length, not chunked) cannot
// tell a finished page from one cut short by its death: `murio`, when given, is asked at
// that end, and a dead backend's answer counts as broken (the 502, or a dropped connection
// once the answer began) instead of reaching the browser as a whole page.
ResultadoProxy reenviar(Intercambio& x, unsigned short puerto, std::string_view textoError,
                        const std::function<bool()>& murio = {});

// A forward from a connection's strand, whatever its backend speaks: `Iniciar` sends the
// request and reads the answer's head and first piece, then `listo(enMemoria)` on the strand
// (true: `Entregar` will not wait); `Cancelar` ends what is pending at once, the client's
// connection having ended; `Entregar` hands the answer over, once, on the strand or on one
// handler thread. The request's headers must stay valid until `Entregar` returns.
class ReenvioEnVuelo {
 public:
  virtual ~ReenvioEnVuelo() = default;
  virtual void Iniciar(const CabecerasEntrantes& peticion, std::string_view cliente,
                       std::function<void(bool enMemoria)> listo) = 0;
  virtual void Cancelar() = 0;
  virtual ResultadoProxy Entregar(Intercambio& x) = 0;
};

// One exchange forwarded from a connection's strand (see the top of this file). The
// backend's connection and buffers are its own. Once the backend's whole answer is in
// memory, or it failed, its connection is closed and the backend given back
// (`Reenvio::devolver`) before the answer is handed over; otherwise when this is destroyed.
// Threads: `Iniciar` and `Cancelar` on the strand of `ejecutor`; `Entregar` once, after
// `listo` has fired, on the strand or on one handler thread, never both. Each operation in
// flight holds it (shared), so it outlives a connection that closes meanwhile.
class ReenvioAsincrono final : public ReenvioEnVuelo,
                               public std::enable_shared_from_this<ReenvioAsincrono> {
 public:
  // Takes destino only once nothing can fail: when this throws, the caller still has it.
  ReenvioAsincrono(boost::asio::any_io_executor ejecutor, Reenvio&& destino);
  ~ReenvioAsincrono() override;
  ReenvioAsincrono(const ReenvioAsincrono&) = delete;
  ReenvioAsincrono& operator=(const ReenvioAsincrono&) = delete;

  // Sends the request and reads the answer's head and first piece; then `listo(enMemoria)`
  // on the strand: true when `Entregar` will not wait for anything (the whole answer or the
  // 502 is in memory), false when the rest must still be read from the backend. The
  // request's headers must stay valid until `Entregar` returns.
  void Iniciar(const CabecerasEntrantes& peticion, std::string_view cliente,
               std::function<void(bool enMemoria)> listo) override;
  // The client's connection ended: what is pending ends at once with an error.
  void Cancelar() override;
  // Hands the answer to x, as `reenviar` would.
  ResultadoProxy Entregar(Intercambio& x) override;

 private:
  void escribirCabecera();
  void leerCabecera();
  void terminar(bool respondio);
  // Closes the backend's connection and gives the backend back, once.
  void devolver();

  std::unique_ptr<char[]> buf_;  // first, so that taking destino_ is the last thing that can fail
  Reenvio destino_;
  boost::asio::ip::tcp::socket socket_;
  const CabecerasEntrantes* peticion_ = nullptr;
  std::optional<http::request<http::empty_body>> salida_;
  std::optional<http::request_serializer<http::empty_body>> serie_;
  boost::beast::flat_buffer entrada_;
  std::optional<http::response_parser<http::buffer_body>> lector_;
  std::size_t primeros_ = 0;
  bool hastaElCierre_ = false;
  bool fallido_ = false;
  std::function<void(bool)> listo_;
};

// The backend gave no answer: the 502 with textoError when nothing was sent yet (SinBackend),
// else Cortado.
ResultadoProxy sinBackend(Intercambio& x, std::string_view textoError);

// Takes out of an answer's head what only one hop may carry, and the headers Connection
// names, as the forward does with every backend's answer.
void quitarSaltoASalto(CabecerasSalientes& cabeceras);

// Connects s (not yet open) to the backend on 127.0.0.1:puerto for a forward on s's strand.
// listo(true) once the request may be written: at once, inside this call, where the system
// lets a write wait for the connection (see `detalle::conectarSinEsperar`), else from the
// connect's handler; listo(false) when it failed, always through the strand, never from
// inside this call.
void conectarAlBackend(boost::asio::ip::tcp::socket& s, unsigned short puerto,
                       std::function<void(bool)> listo);

// Connects s (not yet open) to the backend on 127.0.0.1:puerto from a handler thread, which
// it blocks meanwhile: not inherited by children, without Nagle's delay. Whether it could.
bool conectarEsperando(boost::asio::ip::tcp::socket& s, unsigned short puerto);

// The address part of "ip:port" or "[ipv6]:port", as X-Forwarded-For carries it.
std::string direccionSinPuerto(std::string_view cliente);

}  // namespace bv
