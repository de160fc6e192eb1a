// Where the shop's tablets reach the POS: the private IPv4 addresses of this computer's
// network interfaces, the interfaces its name is answered on, and the free-port search used for
// every port the local POS opens. Pure functions and system queries; any thread.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/ip/address.hpp>
#include <string>
#include <vector>

#include "base/reloj.h"
#include "mdns/respondedor.h"

namespace bv {

// One address of one interface, as the system lists it.
struct DireccionInterfaz {
  boost::asio::ip::address direccion;
  bool conMascara = false;  // the system gave a network mask (prefix) with it
  unsigned prefijo = 0;     // the mask's length in bits
  unsigned indice = 0;      // the system's index of the interface
};

// Every interface address in the system's order; empty when they cannot be listed.
std::vector<DireccionInterfaz> direccionesDeInterfaces();

// "http://A.B.C.D:puerto" for each private IPv4 address with a mask (IPv4-mapped IPv6
// counts as IPv4). A 192.x.x.x address goes to the front, any other to the end, so the list
// starts with the last 192 address found: the usual shop Wi-Fi.
std::vector<std::string> direccionesParaTablets(const std::vector<DireccionInterfaz>& lista,
                                                int puerto);

// The interfaces the POS answers its name on: those with an address the list above shows,
// each with that IPv4 network and the interface's IPv6 addresses (link-local, ULA), so that
// tablets resolve the name over either.
std::vector<mdns::Interfaz> interfacesParaNombre(const std::vector<DireccionInterfaz>& lista);

// The first port from desde upward (below 65000) on which a TCP listener on all interfaces
// can be opened right now; 0 when none can. The port is only tested, not held.
int puertoLibre(int desde);

// Whether a TCP connection to 127.0.0.1:puerto succeeds within limite (then closed at once).
bool puertoResponde(int puerto, Duracion limite);

}  // namespace bv
