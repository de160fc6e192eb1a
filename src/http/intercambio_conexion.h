// The exchange a handler sees on one connection: the body read through the connection's
// parser, the answer written whole or streamed. Each call starts its operation on the strand
// and waits for it, so there is one at a time; a whole answer the socket takes at once is
// written from the handler thread. Ownership: a member of its connection, reached as its
// `Cauce`, which every asynchronous step holds. Threads: the handler thread from `Atender`
// to its end (see `Intercambio`); `Reiniciar` and the rest of a whole answer's write on the
// strand.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/resultado.h"
#include "http/cauce.h"
#include "http/servidor.h"

namespace bv::detalle {

class IntercambioConexion final : public Intercambio {
 public:
  IntercambioConexion(Cauce& conexion, std::chrono::milliseconds tiempoSinDatos)
      : c_(conexion), tiempoSinDatos_(tiempoSinDatos) {}

  // Strand: a new request's head has been read; the exchange starts over.
  void Reiniciar();
  // Handler thread, or the strand for a forwarded answer already in memory: m with this
  // exchange, a 500 when it did not answer, then the connection goes on once both the
  // handler and the answer's write have ended.
  void Atender(const Manejador& m);

  const CabecerasEntrantes& Peticion() const override;
  std::string Cliente() const override;
  bool TieneCuerpo() const override { return !cuerpoLeido_; }
  Resultado<std::size_t> Leer(char* destino, std::size_t max) override;
  Hecho Responder(RespuestaSaliente r) override;
  Hecho Empezar(CabecerasSalientes cabeceras) override;
  Hecho Escribir(std::string_view trozo) override;
  Hecho Terminar() override;
  bool Empezada() const override { return empezada_; }
  std::stop_token SeFue() override;

 private:
  // Completion of an operation: the error and a count of bytes.
  using Fin = std::function<void(boost::system::error_code, std::size_t)>;
  // Starts an operation on the strand and waits for its end (handler thread).
  template <typename F>
  Resultado<std::size_t> operar(F iniciar);
  void vigilarCierre(std::stop_source fuente);
  Hecho escribirCabeceras(CabecerasSalientes c);
  Hecho escribirTrozo(const char* datos, std::size_t n, bool mas);
  void terminado(bool seguir);

  Cauce& c_;
  const std::chrono::milliseconds tiempoSinDatos_;

  // Strand only: a whole answer that the socket did not take at once.
  std::optional<RespuestaSaliente> respuesta_;
  std::string restoRespuesta_;      // the part of it the socket did not take
  bool enviando_ = false;           // it is being written
  bool envioFallido_ = false;       // and its write failed: the connection ends
  std::optional<bool> alTerminar_;  // the handler ended first: what it decided

  // Set on the strand before the handler starts, then the handler thread's.
  std::optional<http::response<http::buffer_body>> flujoSalida_;
  std::optional<http::response_serializer<http::buffer_body>> serializador_;
  std::optional<http::response<http::empty_body>> cabecerasSolas_;
  std::optional<http::response_serializer<http::empty_body>> serializadorVacio_;
  bool esHead_ = false;
  bool pideContinuar_ = false;
  bool continuar_ = false;
  bool cuerpoLeido_ = false;
  bool cuerpoRoto_ = false;
  bool empezada_ = false;
  bool terminada_ = false;
  bool roto_ = false;  // an operation failed, or the answer could not begin: nothing more goes out
  bool descartarCuerpo_ = false;
  bool vigilando_ = false;
  bool cuerpoEnviado_ = false;  // the last piece of a Content-Length body has gone out
  std::stop_source seFue_;
  std::optional<std::uint64_t> pendiente_;  // bytes still owed to a Content-Length
};

}  // namespace bv::detalle
