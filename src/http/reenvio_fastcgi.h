// One request without a body forwarded from a connection's strand to a FastCGI responder on
// loopback (a php-cgi worker), in the same way, and with the same threads, as
// `ReenvioAsincrono` forwards one to an HTTP backend: connecting, sending the request's
// records and waiting for the answer's head and first piece cost no thread; an answer that
// is then whole goes out in one piece with its length, and a longer one goes on from a
// handler thread, chunked, as it comes.
//
// The answer's end is END_REQUEST, never the connection's: a connection that ends before it
// is a responder that died or broke, seen by the client as the 502 when nothing was sent yet
// and as a dropped connection (no last chunk) once the answer had begun, never as a whole
// page. One connection per request (the keep flag is never set), closed before the backend
// is given back.
//
// Ownership: the connection, buffers and what the responder said so far are its own; each
// operation in flight holds it (shared), so it outlives a connection that closes meanwhile.
// The backend is given back (`Reenvio::devolver`) once the whole answer is in memory or the
// exchange failed, before the answer is handed over; otherwise at the end of `Entregar`, or
// when this is destroyed. Threads: `Iniciar` and `Cancelar` on the strand of `ejecutor`;
// `Entregar` once, after `listo` has fired, on the strand or on one handler thread, never
// both. No locks.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/cabecera_cgi.h"
#include "http/errores_cgi.h"
#include "http/fastcgi.h"
#include "http/proxy_inverso.h"
#include "http/servidor.h"

namespace bv {

// What the responder runs, and where what it writes to STDERR goes.
struct AplicacionFastcgi {
  std::string raiz;   // the application's folder (DOCUMENT_ROOT)
  std::string guion;  // the script every request runs, from '/' in raiz (the router)
  // Each line PHP wrote to STDERR, without its end: at most kMaxLineaErrores bytes (a longer
  // one comes in several), at most kMaxErrores bytes a request (then one line says how much
  // more was left out). Called on the strand or on the handler thread of `Entregar`, one at
  // a time; it must not wait. What it throws is dropped with the line.
  std::function<void(std::string_view linea)> errores;
  std::string nombre;  // what the application is told it runs, if not guion (DestinoCgi)
};

class ReenvioFastcgi final : public ReenvioEnVuelo,
                             public std::enable_shared_from_this<ReenvioFastcgi> {
 public:
  // Takes destino only once nothing can fail: when this throws, the caller still has it.
  // destino.fastcgi must name the application; destino.murio is never asked: END_REQUEST
  // says whether the answer is whole.
  ReenvioFastcgi(boost::asio::any_io_executor ejecutor, Reenvio&& destino);
  ~ReenvioFastcgi() override;
  ReenvioFastcgi(const ReenvioFastcgi&) = delete;
  ReenvioFastcgi& operator=(const ReenvioFastcgi&) = delete;

  // Sends the request and reads the answer's head and first piece; then `listo(enMemoria)`
  // on the strand: true when `Entregar` will not wait for anything (the whole answer or the
  // 502 is in memory), false when it must (the rest of the body, or a HEAD's head, which goes
  // out through the streamed way). The request's headers must stay valid until `Entregar`
  // returns.
  void Iniciar(const CabecerasEntrantes& peticion, std::string_view cliente,
               std::function<void(bool enMemoria)> listo) override;
  // The client's connection ended: what is pending ends at once with an error.
  void Cancelar() override;
  // Hands the answer to x: whole, streamed, the 502 with the backend's `textoError`, or cut.
  ResultadoProxy Entregar(Intercambio& x) override;

 private:
  void escribir();
  void leer();
  // The responder's bytes in buf_ given to the record reader; false when they broke it.
  bool dar(std::size_t n);
  // Whether the first reading has what it waits for.
  bool bastante() const;
  void terminar(bool respondio);
  ResultadoProxy seguir(Intercambio& x, CabecerasSalientes cabeceras);
  // Closes the connection and gives the backend back, once.
  void devolver();

  std::unique_ptr<char[]> buf_;  // first, so that taking destino_ is the last thing that can fail
  std::shared_ptr<const AplicacionFastcgi> aplicacion_;
  LineasDeErrores errores_;
  Reenvio destino_;
  boost::asio::ip::tcp::socket socket_;
  const CabecerasEntrantes* peticion_ = nullptr;
  bool head_ = false;
  std::string salida_;  // the request's records
  fastcgi::Lector lector_{1};
  fastcgi::Receptor receptor_;
  LectorCabeceraCgi cabecera_;
  std::string cuerpo_;  // the body read and not yet handed over
  bool fallido_ = false;
  std::function<void(bool)> listo_;
};

}  // namespace bv
