// Outgoing HTTP(S) over one libcurl handle kept for the object's life (so connections are
// reused). Redirects are followed here, hop by hop, so that each hop gets the same rules:
// names ending in ".localhost" are reached on 127.0.0.1 (the Host header and TLS name keep
// the name), and the proxy is chosen from the environment. One request at a time per object:
// the caller serialises (the print loop has a single thread).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/resultado.h"

namespace bv {

struct PeticionHttp {
  std::string metodo = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::string cuerpo;  // sent with POST (possibly empty)
};

struct RespuestaHttp {
  long estado = 0;
  std::string cuerpo;
};

class ClienteHttp {
 public:
  struct Opciones {
    std::chrono::milliseconds total{20000};     // whole exchange, redirects included
    std::chrono::milliseconds conexion{10000};  // each connection attempt
    int maxRedirecciones = 10;
    size_t maxCuerpo = 64u << 20;  // an answer larger than this is refused
    // Certificate authorities to trust for HTTPS, as a PEM file; empty: the system's own
    // (Windows' certificate store, or the Linux distribution's bundle). Tests under Wine need
    // it: Wine's Schannel verifies nothing without one.
    std::string archivoCa = {};
  };

  explicit ClienteHttp(Opciones opciones);
  ~ClienteHttp();
  ClienteHttp(const ClienteHttp&) = delete;
  ClienteHttp& operator=(const ClienteHttp&) = delete;

  // Any status is an answer; an error means no answer (bad URL, lookup, connection, TLS,
  // time-out, too many redirects). The error's text never contains the URL.
  Resultado<RespuestaHttp> Hacer(const PeticionHttp& peticion);

 private:
  struct Estado;
  std::unique_ptr<Estado> e_;
};

}  // namespace bv
