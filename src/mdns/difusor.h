// The multicast DNS responder on the network: `Respondedor` behind two UDP sockets on port
// 5353 (IPv4 group 224.0.0.251, IPv6 group ff02::fb), joined on the given interfaces only,
// with a thread of its own that sleeps until a datagram or a deadline comes. The port is
// shared with the system's own responder (Avahi, Windows' resolver), not taken from it;
// our own datagrams are not looped back to us.
//
// Threads: `Nombre` from any thread (under nombre_mu_); `Parar` from any thread but the
// difusor's own, once or more; the destructor stops it.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/cerrojo.h"
#include "base/resultado.h"
#include "mdns/respondedor.h"

namespace bv::mdns {

inline constexpr auto kReleer = std::chrono::seconds(5);

struct OpcionesDifusor {
  Identidad identidad;
  std::vector<Interfaz> interfaces;
  // Random numbers for the probe's and shared answers' delays (none: the system's).
  std::function<std::uint32_t()> azar;
  // Lists the interfaces anew (none: they never change). Asked when a datagram comes and the
  // last listing is older than `kReleer`: a new address is taken up as soon as someone asks
  // for the name. On a timer only while no name is held and nothing else is due (no shop
  // network yet), every `kReleer`; once the name is held an idle responder stays asleep.
  std::function<std::vector<Interfaz>()> releer;
  // Told the held name whenever it changes ("" while probing again and at the stop); called
  // on the difusor's thread with no lock held.
  std::function<void(const std::string&)> alCambiar;
};

class Difusor {
 public:
  // Opens the sockets and starts probing. Errors: the IPv4 socket cannot be opened or bound
  // ("nombre en la red: ..."); IPv6 that cannot be had only leaves it out.
  static Resultado<std::unique_ptr<Difusor>> Nuevo(OpcionesDifusor o);
  ~Difusor();
  Difusor(const Difusor&) = delete;
  Difusor& operator=(const Difusor&) = delete;

  // "tpv.local" or the name taken instead, while held; empty while probing or stopped.
  std::string Nombre() const;
  // Sends the goodbyes, closes the sockets and ends the thread.
  void Parar();

 private:
  explicit Difusor(OpcionesDifusor o);
  Hecho abrir();
  void recibir(bool v6);
  void enviar(const std::vector<Envio>& envios);
  void programar();
  void publicar();
  void unirse(const std::vector<Interfaz>& interfaces);
  void releerSiToca(Instante ahora);

  boost::asio::io_context contexto_;
  boost::asio::ip::udp::socket s4_;
  boost::asio::ip::udp::socket s6_;
  boost::asio::steady_timer reloj_;
  std::vector<Interfaz> interfaces_;
  std::function<void(const std::string&)> alCambiar_;
  std::function<std::vector<Interfaz>()> releer_;
  std::optional<Instante> leidas_;
  Respondedor respondedor_;  // only on the difusor's thread
  std::optional<Instante> armado_;
  std::array<std::uint8_t, kTamanoMaximo + 1> buf4_{};
  std::array<std::uint8_t, kTamanoMaximo + 1> buf6_{};
  boost::asio::ip::udp::endpoint origen4_;
  boost::asio::ip::udp::endpoint origen6_;
  std::thread hilo_;

  mutable Cerrojo nombre_mu_;  // guards nombre_ and parado_
  std::string nombre_ BV_GUARDADO_POR(nombre_mu_);
  bool parado_ BV_GUARDADO_POR(nombre_mu_) = false;
};

}  // namespace bv::mdns
