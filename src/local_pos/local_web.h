// The front door of the local POS: the HTTP server on every interface at the web port,
// through which this computer's browser and the shop's tablets reach the application.
// `servir` opens the port, marks the POS ready and serves until `Parar`; a port that cannot
// be opened becomes the supervisor's error and stays so until the next start.
//
// Ownership: keeps references to the supervisor and the pool, which outlive it. Threads:
// `servir` blocks its task; `Parar` from any other. The setup lock (cerrojo_instalacion_) is
// only ever tried by the first-run page, never waited for.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "http/servidor_http.h"

namespace bv {

class Local;
class Pool;

// The first-run page: the supervisor, the exchange and the setup lock.
using Bienvenida = std::function<void(Local&, Intercambio&, std::mutex&)>;

// The first-run page and account link (bienvenida.h).
void bienvenida(Local& local, Intercambio& x, std::mutex& cerrojoInstalacion);

class PuertaDelTpv {
 public:
  PuertaDelTpv(Local& local, Pool& pool, Bienvenida bienvenida = bv::bienvenida);
  ~PuertaDelTpv();
  PuertaDelTpv(const PuertaDelTpv&) = delete;
  PuertaDelTpv& operator=(const PuertaDelTpv&) = delete;

  void servir();
  void Parar();
  // Whether a first-run setup holds the setup lock right now (tried, never waited for).
  bool Instalando();

 private:
  Local& local_;
  Pool& pool_;
  Bienvenida bienvenida_;
  std::mutex cerrojo_instalacion_;
  std::mutex servidor_mu_;  // guards servidor_ and parado_ between servir and Parar
  std::shared_ptr<ServidorHttp> servidor_;
  bool parado_ = false;
};

}  // namespace bv
