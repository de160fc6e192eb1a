// A small HTTP/1.1 server over a claimed `Escucha`: one thread per connection (no fixed cap
// that a few slow clients could exhaust), keep-alive, no read/write/idle time-outs. The
// handler is called on the connection's thread and may block; several handlers run at once.
// `Servir` blocks its caller; `Parar` (any thread) stops accepting, closes the open
// connections and waits for their threads. connexiones_mu_ guards the connection list.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/beast/http.hpp>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "base/escucha.h"

namespace bv {

namespace http = boost::beast::http;
using PeticionEntrante = http::request<http::string_body>;
using RespuestaSaliente = http::response<http::string_body>;
using Manejador = std::function<RespuestaSaliente(const PeticionEntrante&)>;

class ServidorHttp {
 public:
  struct Opciones {
    std::uint64_t maxCuerpo = 8u << 20;  // larger bodies are answered 413
  };

  ServidorHttp(std::unique_ptr<Escucha> escucha, Manejador manejador, Opciones opciones);
  ~ServidorHttp();  // Parar()
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  unsigned short Puerto() const { return puerto_; }
  void Servir();
  void Parar();

 private:
  struct Conexion {
    boost::asio::ip::tcp::socket socket;
    std::thread hilo;
    bool terminada = false;
  };
  void atender(Conexion& c);
  void recogerTerminadas();  // joins the threads of finished connections

  std::unique_ptr<Escucha> escucha_;
  const Manejador manejador_;
  const Opciones opciones_;
  const unsigned short puerto_;

  std::mutex conexiones_mu_;  // guards conexiones_ and parado_
  std::list<Conexion> conexiones_;
  bool parado_ = false;
};

// Beast (1.74) hands out boost::string_view; the program speaks std::string_view.
inline std::string_view vista(boost::beast::string_view s) { return {s.data(), s.size()}; }

// A complete answer: status, Content-Type, body (keep-alive follows the request).
RespuestaSaliente respuesta(const PeticionEntrante& p, http::status estado, std::string tipo,
                            std::string cuerpo);

}  // namespace bv
