// Outgoing HTTP(S) over one libcurl handle kept for the object's life (so connections are
// reused). Redirects are followed here, hop by hop, so that each hop gets the same rules:
// names ending in ".localhost" are reached on 127.0.0.1 (the Host header and TLS name keep
// the name), and the proxy is chosen from the environment. One request at a time per object:
// the caller serialises (the print loop has a single thread). `Recibir` streams a body of any
// size to the caller instead of keeping it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/resultado.h"

namespace bv {

// A request body read while it is sent, its length not declared (over HTTP/1.1 it travels
// in chunks), so that a large file never sits in memory. The client calls it from the thread
// that called Hacer or Recibir.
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
  std::string cuerpo;              // sent with POST (possibly empty)
  FuenteCuerpo* fuente = nullptr;  // when set, the POST body comes from here instead of cuerpo
};

struct RespuestaHttp {
  long estado = 0;
  std::string cuerpo;
};

class ClienteHttp {
 public:
  struct Opciones {
    std::chrono::milliseconds total{20000};     // whole exchange, redirects included; 0: none
    std::chrono::milliseconds conexion{10000};  // each connection attempt
    int maxRedirecciones = 10;
    size_t maxCuerpo = 64u << 20;  // an answer larger than this is refused (`Hacer` only)
    // A transfer that receives nothing at all for this long fails (curl's low-speed limit:
    // whole seconds, so a slow but moving transfer is never cut). Zero: no such limit.
    std::chrono::seconds sinDatos{0};
    // Certificate authorities to trust for HTTPS, as a PEM file; empty: the system's own
    // (Windows' certificate store, or the Linux distribution's bundle). Tests under Wine need
    // it: Wine's Schannel verifies nothing without one.
    std::string archivoCa = {};
  };

  // Takes the final answer of `Recibir` as it arrives (redirect answers never reach it).
  // Called on the caller's thread, from inside `Recibir`.
  class Receptor {
   public:
    virtual ~Receptor() = default;
    // Once, before any body: the status and the declared length (-1 when unknown). False
    // stops the transfer there; the body is not read.
    virtual bool Cabeza(long estado, long long largo) = 0;
    // Just before `Cabeza`: the answer's Content-Type ("" when it has none).
    virtual void Tipo(std::string_view /*tipo*/) {}
    // Asked about once a second while the transfer waits for data (and between pieces):
    // false stops it there, as a false from `Trozo` does. Any thread may have made it false.
    virtual bool Seguir() { return true; }
    // A piece of the body, in order. False stops the transfer (the answer still counts
    // as received, so the receptor keeps its own reason).
    virtual bool Trozo(std::string_view datos) = 0;
  };

  explicit ClienteHttp(Opciones opciones);
  ~ClienteHttp();
  ClienteHttp(const ClienteHttp&) = delete;
  ClienteHttp& operator=(const ClienteHttp&) = delete;

  // Any status is an answer; an error means no answer (bad URL, lookup, connection, TLS,
  // time-out, too many redirects, a body source that failed: then its own error). The
  // error's text never contains the URL.
  Resultado<RespuestaHttp> Hacer(const PeticionHttp& peticion);
  // The same exchange with the body handed to receptor piece by piece; returns the final
  // status. An error means the answer did not arrive whole (a cut connection included),
  // unless the receptor stopped it.
  Resultado<long> Recibir(const PeticionHttp& peticion, Receptor& receptor);

 private:
  struct Estado;
  std::unique_ptr<Estado> e_;
};

}  // namespace bv
