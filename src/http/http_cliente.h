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

// A request body read while it is sent, its length not declared (over HTTP/1.1 it travels
// in chunks), so that a large file never sits in memory. The client calls it from the thread
// that called Hacer.
class FuenteCuerpo {
 public:
  virtual ~FuenteCuerpo() = default;
  // Up to n bytes into destino; 0 at the end.
  virtual Resultado<size_t> Leer(char* destino, size_t n) = 0;
  // From the first byte again: a 307/308 redirect or a retry sends the body once more.
  virtual Hecho Rebobinar() = 0;
};

struct PeticionHttp {
  std::string metodo = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::string cuerpo;  // sent with POST (possibly empty)
  FuenteCuerpo* fuente = nullptr;  // when set, the POST body comes from here instead of cuerpo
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
    bool cortarCuerpo = false;     // ...or, when set, cut to its first maxCuerpo bytes
  };

  explicit ClienteHttp(Opciones opciones);
  ~ClienteHttp();
  ClienteHttp(const ClienteHttp&) = delete;
  ClienteHttp& operator=(const ClienteHttp&) = delete;

  // Any status is an answer; an error means no answer (bad URL, lookup, connection, TLS,
  // time-out, too many redirects, a body source that failed: then its own error). The
  // error's text never contains the URL.
  Resultado<RespuestaHttp> Hacer(const PeticionHttp& peticion);

 private:
  struct Estado;
  std::unique_ptr<Estado> e_;
};

}  // namespace bv
