/*
 * Turns the list of interface addresses into the web addresses shown to tablets and the interfaces
 * the name is answered on, and tests ports by opening real sockets. Both list functions pass each
 * address through paraTablets, so the name is answered only on interfaces that have an address
 * worth showing. The two port functions each run on an io_context of their own and share no state.
 */
#include "local_pos/red.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <optional>

#include "base/escucha.h"

namespace bv {
namespace {

// The mask 0xf0 keeps the high half of the second byte, so 172.16 to 172.31 pass: 172.20 gives 16,
// while 172.32 gives 32 and fails.
bool privada(const boost::asio::ip::address_v4& a) {
  const auto b = a.to_bytes();
  return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168);
}

// The address a tablet would be shown for d, if any.
std::optional<boost::asio::ip::address_v4> paraTablets(const DireccionInterfaz& d) {
  if (!d.conMascara) return std::nullopt;
  boost::asio::ip::address_v4 v4;
  if (d.direccion.is_v4()) {
    v4 = d.direccion.to_v4();
  } else if (d.direccion.to_v6().is_v4_mapped()) {
    // This conversion throws for an address that is not IPv4-mapped, so the test above has to come
    // first.
    v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, d.direccion.to_v6());
  } else {
    return std::nullopt;
  }
  if (!privada(v4)) return std::nullopt;
  return v4;
}

}  // namespace

std::vector<std::string> direccionesParaTablets(const std::vector<DireccionInterfaz>& lista,
                                                int puerto) {
  std::vector<std::string> r;
  for (const auto& d : lista) {
    const auto v4 = paraTablets(d);
    if (!v4) continue;
    std::string url = "http://" + v4->to_string() + ":" + std::to_string(puerto);
    if (v4->to_bytes()[0] == 192) {
      r.insert(r.begin(), std::move(url));
    } else {
      r.push_back(std::move(url));
    }
  }
  return r;
}

std::vector<mdns::Interfaz> interfacesParaNombre(const std::vector<DireccionInterfaz>& lista) {
  std::vector<mdns::Interfaz> r;
  for (const auto& d : lista) {
    const auto v4 = paraTablets(d);
    // One IPv4 network per interface: the first the system lists.
    if (!v4 || d.indice == 0 || std::any_of(r.begin(), r.end(), [&](const mdns::Interfaz& i) {
          return i.indice == d.indice;
        })) {
      continue;
    }
    mdns::Interfaz i;
    i.indice = d.indice;
    i.v4 = *v4;
    i.prefijo = d.prefijo;
    // The whole list is read again because the interface's IPv6 addresses may come before or after
    // its IPv4 one.
    for (const auto& o : lista) {
      if (o.indice != d.indice || !o.direccion.is_v6() || o.direccion.to_v6().is_v4_mapped())
        continue;
      const auto v6 = o.direccion.to_v6();
      if (v6.is_loopback() || v6.is_multicast()) continue;
      i.v6.push_back(v6);
    }
    r.push_back(std::move(i));
  }
  return r;
}

int puertoLibre(int desde) {
  namespace ip = boost::asio::ip;
  boost::asio::io_context contexto;
  // Starting at 1 keeps port 0 out: binding to it lets the system choose a port, and p would not
  // be the one opened.
  for (int p = desde < 1 ? 1 : desde; p < 65000; ++p) {
    ip::tcp::acceptor a(contexto);
    boost::system::error_code ec;
    // The same socket as the front door's (both stacks where the system has IPv6) and the
    // same rule, so "free" here means it can bind it.
    bool v6 = true;
    a.open(ip::tcp::v6(), ec);
    if (ec) {
      v6 = false;
      a.open(ip::tcp::v4(), ec);
    }
    // Neither family opens a socket at all, which no other port number would change.
    if (ec) return 0;
    if (v6) a.set_option(ip::v6_only(false), ec);
    detalle::hacerExclusiva(a, ec);
    a.bind(v6 ? ip::tcp::endpoint(ip::address_v6::any(), static_cast<unsigned short>(p))
              : ip::tcp::endpoint(ip::address_v4::any(), static_cast<unsigned short>(p)),
           ec);
    // A port can bind and still refuse to listen, so both must succeed.
    if (!ec) a.listen(1, ec);
    if (!ec) return p;
  }
  return 0;
}

bool puertoResponde(int puerto, Duracion limite) {
  namespace ip = boost::asio::ip;
  boost::asio::io_context contexto;
  ip::tcp::socket s(contexto);
  bool hecho = false;
  s.async_connect(
      ip::tcp::endpoint(ip::address_v4::loopback(), static_cast<unsigned short>(puerto)),
      [&](const boost::system::error_code& ec) { hecho = !ec; });
  // Returns as soon as the attempt ends, or at the limit with hecho still false. The handler runs
  // only inside this call, so its reference to hecho stays valid.
  contexto.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(limite));
  return hecho;
}

}  // namespace bv
