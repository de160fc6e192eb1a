/*
 * Opens the web port, wires the door's callbacks to this object and then blocks in the HTTP server
 * until another thread stops it. Servir publishes the server and Parar sets its flag under the
 * same lock, so a stop that comes first makes Servir return before a server is built. The network
 * name follows the same pattern with a flag of its own. Neither flag is ever cleared, so a stopped
 * object cannot serve again.
 */
#include "local_pos/puerta_del_tpv.h"

#include <fmt/format.h>
#include <thread>

#include "base/diario.h"
#include "base/escucha.h"
#include "local_pos/ajustes.h"
#include "local_pos/aplicacion.h"
#include "local_pos/piezas.h"
#include "local_pos/pool.h"
#include "local_pos/puerta.h"

namespace bv {

PuertaDelTpv::PuertaDelTpv(Piezas& piezas, Vinculo vinculo, Pool& pool, Bienvenida bienvenida,
                           std::function<std::vector<mdns::Interfaz>()> interfacesNombre,
                           std::function<void()> escrito, std::atomic<std::uint64_t>* visitas)
    : piezas_(piezas),
      vinculo_(vinculo),
      pool_(pool),
      bienvenida_(std::move(bienvenida)),
      interfacesNombre_(std::move(interfacesNombre)),
      escrito_(std::move(escrito)),
      visitas_(visitas) {}

PuertaDelTpv::~PuertaDelTpv() { Parar(); }

void PuertaDelTpv::Servir() {
  const int puerto = vinculo_.ajustes.inicial().PuertoWeb;
  auto escucha = Escucha::AbrirTodas(std::to_string(puerto));
  if (!escucha) {
    const std::string texto =
        fmt::format("No se puede abrir el puerto {}: {}", puerto, escucha.error().Mensaje());
    // Leaves before the ready mark, with servidor_ still null, so a later Parar finds no server to
    // stop.
    piezas_.PonerError(texto);
    Registrar(texto);
    return;
  }
  Puerta puerta;
  puerta.app = vinculo_.app.app();
  // The server keeps these callbacks and they reach into this object's members, so the object must
  // outlive the serving.
  puerta.instalado = [this] { return vinculo_.app.Instalado(); };
  puerta.bienvenida = [this](Intercambio& x) { bienvenida_(vinculo_, x, cerrojo_instalacion_); };
  puerta.pool = &pool_;
  puerta.escrito = escrito_;
  puerta.visitas = visitas_;
  puerta.hilosES = hilosDePuerta(std::thread::hardware_concurrency());
  // A copy of its own lets the blocking call below run without the lock, which Parar needs to
  // take.
  std::shared_ptr<ServidorHttp> servidor;
  {
    Llave b(servidor_mu_);
    if (parado_) return;
    servidor_ = servidorDePuerta(std::move(*escucha), std::move(puerta));
    servidor = servidor_;
  }
  // Logged before it counts as ready, so that whoever waits for ready finds the line.
  piezas_.Pieza(kPiezaTPV, fmt::format("Listo en http://localhost:{}", puerto), EstadoPieza::Listo);
  piezas_.MarcarListo();
  nombrar(puerto);
  servidor->Servir();
}

void PuertaDelTpv::nombrar(int puerto) {
  if (!interfacesNombre_) return;
  // Started even off the shop's network (the status page says so meanwhile): it takes the
  // name up when an address appears.
  mdns::OpcionesDifusor o;
  o.identidad.puerto = static_cast<std::uint16_t>(puerto);
  o.interfaces = interfacesNombre_();
  o.releer = interfacesNombre_;
  o.alCambiar = [this, puerto](const std::string& nombre) {
    const std::string url =
        nombre.empty() ? std::string() : fmt::format("http://{}:{}", nombre, puerto);
    piezas_.PonerNombreRed(url);
    if (!url.empty()) Registrar("Nombre en la red: {}", url);
  };
  auto d = mdns::Difusor::Nuevo(std::move(o));
  if (!d) {
    Registrar("Sin nombre en la red: {}", d.error().Mensaje());
    return;
  }
  std::shared_ptr<mdns::Difusor> difusor = std::move(*d);
  {
    Llave b(servidor_mu_);
    // PararNombre may have run while the name was being set up and found nombre_ empty; the new
    // one is then stopped here, after the lock is released.
    if (!parado_ && !sinNombre_) {
      nombre_ = difusor;
      return;
    }
  }
  difusor->Parar();
}

void PuertaDelTpv::PararNombre() {
  std::shared_ptr<mdns::Difusor> nombre;
  {
    Llave b(servidor_mu_);
    sinNombre_ = true;
    // Moving it out leaves nombre_ null, so a repeated call, such as Parar after PararNombre,
    // stops nothing twice.
    nombre = std::move(nombre_);
  }
  if (nombre) nombre->Parar();
}

bool PuertaDelTpv::Instalando() {
  // The answer holds only for the moment of the try; a setup may begin or end right after it.
  if (!cerrojo_instalacion_.try_lock()) return true;
  cerrojo_instalacion_.unlock();
  return false;
}

void PuertaDelTpv::Parar() {
  PararNombre();
  std::shared_ptr<ServidorHttp> servidor;
  {
    Llave b(servidor_mu_);
    parado_ = true;
    // Copied, not moved: the destructor's call after an explicit Parar reaches the server's own
    // Parar again.
    servidor = servidor_;
  }
  if (servidor) servidor->Parar();
}

}  // namespace bv
