// The front door of the local POS: the HTTP server on every interface at the web port, on
// IPv4 and IPv6, through which this computer's browser and the shop's tablets reach the
// application. `Servir` opens the port, marks the POS ready, answers the name "tpv.local" on
// the shop's network (multicast DNS, when given interfaces) and serves until `Parar`; a port
// that cannot be opened becomes the supervisor's error and stays so until the next start. A
// name that cannot be had is only logged: the addresses still work.
//
// Ownership: keeps references to the piece lines, the parts the first-run page acts on and
// the pool, which all outlive it. Threads:
// `Servir` blocks its task; `Parar` and `PararNombre` from any other. servidor_mu_ is never
// held while the server or the name is stopped. The setup lock (cerrojo_instalacion_) is
// only ever tried by the first-run page, never waited for.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/cerrojo.h"
#include "http/servidor.h"
#include "local_pos/bienvenida.h"
#include "mdns/difusor.h"

namespace bv {

class Piezas;
class Pool;

// The first-run page: what it acts on, the exchange and the setup lock.
using Bienvenida = std::function<void(const Vinculo&, Intercambio&, Cerrojo&)>;

class PuertaDelTpv {
 public:
  // interfacesNombre: where to answer the name, asked once the port is open and again while
  // it lists none (see mdns::OpcionesDifusor::releer); none: no name.
  // escrito: told after each request that may have changed the application's data (see
  // `Puerta::escrito`); visitas: the requests counted (see `Puerta::visitas`).
  PuertaDelTpv(Piezas& piezas, Vinculo vinculo, Pool& pool, Bienvenida bienvenida = bv::bienvenida,
               std::function<std::vector<mdns::Interfaz>()> interfacesNombre = {},
               std::function<void()> escrito = {}, std::atomic<std::uint64_t>* visitas = nullptr);
  ~PuertaDelTpv();
  PuertaDelTpv(const PuertaDelTpv&) = delete;
  PuertaDelTpv& operator=(const PuertaDelTpv&) = delete;

  void Servir();
  // Stops serving; the name too.
  void Parar();
  // Says goodbye to the name on the network; serving goes on.
  void PararNombre();
  // Whether a first-run setup holds the setup lock right now (tried, never waited for).
  bool Instalando();

 private:
  // Starts answering the name for the web port.
  void nombrar(int puerto);

  Piezas& piezas_;
  const Vinculo vinculo_;
  Pool& pool_;
  Bienvenida bienvenida_;
  const std::function<std::vector<mdns::Interfaz>()> interfacesNombre_;
  const std::function<void()> escrito_;
  std::atomic<std::uint64_t>* const visitas_;
  Cerrojo cerrojo_instalacion_;  // held while the first-run page links and installs
  Cerrojo servidor_mu_;          // guards servidor_ and parado_ between Servir and Parar
  std::shared_ptr<ServidorHttp> servidor_ BV_GUARDADO_POR(servidor_mu_);
  bool parado_ BV_GUARDADO_POR(servidor_mu_) = false;
  std::shared_ptr<mdns::Difusor> nombre_ BV_GUARDADO_POR(servidor_mu_);
  bool sinNombre_ BV_GUARDADO_POR(servidor_mu_) = false;
};

}  // namespace bv
