// A connection as its parts (the exchange, a file being sent, a forward) see it: the socket
// and the request they work on, the deadline of the operation they start, and how they hand
// the connection back once their answer is out. `Conexion` is the one real implementation;
// the parts' tests give them a small one of their own over a loopback socket. Beside it, what
// the parts share for writing an answer's head themselves.
// Ownership: the connection owns its parts and outlives them; `Retener` is what an
// asynchronous step of a part holds so that the connection outlives the step too.
// Threads: the connection's strand, except where a method says otherwise (a handler thread
// works through the exchange). Locks: none here; the connection's own are its business.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "http/servidor.h"

namespace bv::detalle {

class Cauce {
 public:
  virtual ~Cauce() = default;

  // What a part works on. On the strand (and on the handler thread while it waits for an
  // operation it started there).
  virtual boost::asio::ip::tcp::socket& Socket() = 0;
  virtual http::request_parser<http::buffer_body>& Lector() = 0;
  virtual boost::beast::flat_buffer& Entrada() = 0;  // what was read past the head
  const CabecerasEntrantes& Peticion() { return Lector().get().base(); }
  virtual const std::string& Cliente() const = 0;
  // The connection has been closed: nothing new may start on it.
  virtual bool Cerrada() const = 0;
  // Keeps the connection alive while a step of a part is in flight.
  virtual std::shared_ptr<void> Retener() = 0;

  // The operation about to start must end within d, or the connection is closed.
  virtual void Plazo(std::chrono::milliseconds d) = 0;
  // The operation has ended.
  virtual void SinPlazo() = 0;

  // Writing an answer. Version and keep-alive of its head: it follows the request, and a
  // body left unread means closing afterwards.
  virtual void PrepararCabeceras(CabecerasSalientes& c) = 0;
  // The answer runs until the connection closes (HTTP/1.0 without a length): nothing follows.
  virtual void CerrarAlTerminar() = 0;
  // Handler thread: a, then b, into the socket as far as it takes them now (see
  // ArchivoEnvio::EnviarSinEsperar); 0 once the strand has closed it.
  virtual std::size_t EscribirSinEsperar(std::string_view a, std::string_view b) = 0;

  // Finishing. The answer has gone out whole and its handler (if any) has returned, keeping
  // the connection or not: the next request is read, or the connection closes lingering, or
  // it ends. After this (or `CerrarYa`) the part leaves the connection alone.
  virtual void Respondida(bool seguir) = 0;
  // Closes at once: every pending operation ends with an error.
  virtual void CerrarYa() = 0;

  // Handing the request over. To m on a handler thread; the connection closes when no thread
  // can take it.
  virtual void Encargar(Manejador m) = 0;
  // To m here, on the strand: m must not wait.
  virtual void AtenderAqui(const Manejador& m) = 0;
};

// Statuses whose answers never carry a body.
bool sinCuerpo(http::status s);
// An answer's head as Beast's serializer writes it, for the parts that send it themselves.
std::string textoCabecera(const CabecerasSalientes& c);
// The fields of c after t, a "Name: value" line each, as they go out in a head.
void anadirCampos(std::string& t, const CabecerasSalientes& c);

}  // namespace bv::detalle
