// What this computer says on multicast DNS, without the sockets: it claims a host name
// ("tpv.local") and one web service ("Brevanto TPV", _http._tcp) by probing three times,
// takes "tpv-2.local", "tpv-3.local"… when someone else answers for the name, announces the
// records twice, answers queries for its own names only, and says goodbye (TTL 0) at the
// end. Datagrams come in with their source and leave as `Envio`s; time is given by the
// caller and randomness injected, so the whole exchange is tested without a network.
//
// Bounds: only sources on the link of a served interface are heard; answers are made from
// our own handful of records, so an answer is never much larger than the question; a record
// is multicast at most once a quarter second per interface (a second for shared ones), and
// unicast answers share a budget of `kUnicastPorSegundo`. Nothing runs between events: after
// the announcements there is no deadline at all.
//
// Not thread-safe: one owner thread (the `Difusor`'s).
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mdns/mensaje.h"

namespace bv::mdns {

using Instante = std::chrono::steady_clock::time_point;

inline constexpr unsigned short kPuerto = 5353;
inline constexpr int kSondeos = 3;
inline constexpr auto kEntreSondeos = std::chrono::milliseconds(250);
inline constexpr int kAnuncios = 2;
inline constexpr auto kEntreAnuncios = std::chrono::seconds(1);
inline constexpr std::uint32_t kTtlNombre = 120;
inline constexpr std::uint32_t kTtlServicio = 4500;
// Legacy (one-shot) clients are given short lifetimes, as RFC 6762 §6.7 asks.
inline constexpr std::uint32_t kTtlUnicastLegado = 10;
inline constexpr int kUnicastPorSegundo = 20;
// Fifteen conflicts within ten seconds: the next probe waits five seconds.
inline constexpr int kConflictosSeguidos = 15;

// One network interface the shop's tablets may be on.
struct Interfaz {
  bool operator==(const Interfaz&) const = default;
  unsigned indice = 0;  // the system's interface index
  boost::asio::ip::address_v4 v4;
  unsigned prefijo = 24;                        // the IPv4 network's prefix length
  std::vector<boost::asio::ip::address_v6> v6;  // its IPv6 addresses (link-local and others)
};

struct Envio {
  unsigned interfaz = 0;  // the index of the interface to send on
  bool v6 = false;        // the IPv6 group and socket, or the IPv4 ones
  // To this address only; unset: to the multicast group on that interface.
  std::optional<boost::asio::ip::udp::endpoint> destino;
  std::vector<std::uint8_t> datos;
};

struct Identidad {
  std::string nombre = "tpv";              // host label, ".local" added
  std::string instancia = "Brevanto TPV";  // the service's instance name
  std::uint16_t puerto = 0;                // the web port the service points at
};

class Respondedor {
 public:
  Respondedor(Identidad id, std::vector<Interfaz> interfaces, std::function<std::uint32_t()> azar);

  // Starts probing for the name; the first probe waits a random quarter second at most.
  void Empezar(Instante ahora);
  std::vector<Envio> Recibir(std::span<const std::uint8_t> datos,
                             const boost::asio::ip::udp::endpoint& origen, Instante ahora);
  // What is due at ahora: probes, announcements and delayed answers.
  std::vector<Envio> Vencer(Instante ahora);
  // When `Vencer` has something to do next; none once the name is held and nothing waits.
  std::optional<Instante> Proximo() const;
  // The goodbyes (all records with TTL 0) when the name was held; then silent.
  std::vector<Envio> Despedir();
  // The interfaces changed (the router handed out another address): goodbyes for what no
  // longer holds, then the name probed and announced anew on the new ones (RFC 6762 §13).
  std::vector<Envio> CambiarInterfaces(std::vector<Interfaz> nuevas, Instante ahora);
  const std::vector<Interfaz>& interfaces() const { return interfaces_; }

  // "tpv.local" (or the name taken instead) once probing succeeded; empty before.
  std::string NombreFirme() const;
  // The name being probed or held.
  std::string NombreActual() const { return texto(host()); }

 private:
  enum class Fase { Parado, Sondeando, Anunciando, Firme };
  struct Pendiente {
    Instante cuando;
    Envio envio;
  };

  Nombre host() const;
  Nombre instancia() const;
  std::vector<Registro> registros(const Interfaz& i) const;
  // Whether a record names one of our unique names with data we do not hold.
  bool ajeno(const Registro& r) const;
  const Interfaz* interfazDe(const boost::asio::ip::udp::endpoint& origen) const;
  std::vector<Envio> aTodas(const std::function<Mensaje(const Interfaz&)>& hacer) const;
  Mensaje sondeo(const Interfaz& i) const;
  Mensaje anuncio(const Interfaz& i, bool despedida) const;
  void conflicto(Instante ahora, bool cambiarNombre);
  // Whether a probe for our names heard on interface i wins against ours.
  bool perdemosDesempate(const Mensaje& m, const Interfaz& i) const;
  std::vector<Envio> responder(const Mensaje& m, const Interfaz& i,
                               const boost::asio::ip::udp::endpoint& origen, Instante ahora);
  bool fichaUnicast(Instante ahora);

  const Identidad id_;
  std::vector<Interfaz> interfaces_;
  std::function<std::uint32_t()> azar_;

  Fase fase_ = Fase::Parado;
  int numero_ = 1;    // 1: "tpv"; n: "tpv-n"
  int enviados_ = 0;  // probes or announcements of the current phase
  std::optional<Instante> proximo_;
  std::vector<Pendiente> pendientes_;
  std::deque<Instante> conflictos_;
  // The last multicast of each record (name and type) per interface and family.
  std::map<std::string, Instante> ultimo_;
  double fichas_ = kUnicastPorSegundo;
  std::optional<Instante> recarga_;
};

}  // namespace bv::mdns
