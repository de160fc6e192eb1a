// The multicast DNS responder, driven by bench/nombre in two network namespaces:
//   bv_name_bench responder INTERFAZ   answers "tpv.local" on that interface (in this
//                                       namespace) and prints "firme NAME" once it holds it;
//                                       runs until standard input closes
//   bv_name_bench preguntar N          sends N one-shot queries for tpv.local to the IPv4
//                                       group, one after the other, and prints the median,
//                                       the 99th percentile and the worst answer time
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "mdns/difusor.h"

namespace {

namespace ip = boost::asio::ip;
using namespace std::chrono_literals;

// Gathers the addresses of one network interface into a single entry. getifaddrs lists one node
// per address, so the same name can come up several times: each IPv6 address is appended, while v4
// holds one value and a later IPv4 address replaces an earlier one. A name that matches nothing
// still gives one entry, without addresses; only a failing getifaddrs gives an empty list.
std::vector<bv::mdns::Interfaz> interfaz(const std::string& nombre) {
  bv::mdns::Interfaz i;
  i.indice = ::if_nametoindex(nombre.c_str());
  ifaddrs* lista = nullptr;
  if (::getifaddrs(&lista) != 0) return {};
  for (const ifaddrs* a = lista; a != nullptr; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so this test must come before sa_family
    // is read.
    if (a->ifa_addr == nullptr || nombre != a->ifa_name) continue;
    if (a->ifa_addr->sa_family == AF_INET) {
      ip::address_v4::bytes_type b;
      // sin_addr is already in network byte order, the order bytes_type expects, so the four bytes
      // are copied unswapped.
      std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, 4);
      i.v4 = ip::address_v4(b);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      ip::address_v6::bytes_type b;
      std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr, 16);
      i.v6.push_back(ip::address_v6(b));
    }
  }
  ::freeifaddrs(lista);
  return {i};
}

int responder(const std::string& nombre) {
  bv::mdns::OpcionesDifusor o;
  o.identidad.puerto = 8080;
  o.interfaces = interfaz(nombre);
  o.alCambiar = [](const std::string& n) {
    // endl flushes, so a script reading through a pipe sees the name at once.
    if (!n.empty()) std::cout << "firme " << n << std::endl;
  };
  auto d = bv::mdns::Difusor::Nuevo(std::move(o));
  if (!d) {
    std::cerr << d.error().Mensaje() << "\n";
    return 1;
  }
  std::string linea;
  // The lines themselves are ignored; this only blocks until end of input.
  while (std::getline(std::cin, linea)) {
  }
  (*d)->Parar();
  return 0;
}

int preguntar(int n) {
  boost::asio::io_context c;
  // Port 0 takes an ephemeral source port; a query not sent from 5353 is what makes it one-shot,
  // answered by unicast to that port.
  ip::udp::socket s(c, ip::udp::endpoint(ip::udp::v4(), 0));
  const ip::udp::endpoint grupo(ip::make_address_v4("224.0.0.251"), 5353);
  bv::mdns::Mensaje q;
  q.preguntas.push_back({bv::mdns::nombre("tpv.local"), bv::mdns::kA, bv::mdns::kClaseIN, false});
  std::vector<double> tiempos;
  std::array<std::uint8_t, 9000> buf{};
  for (int k = 0; k < n; ++k) {
    q.id = static_cast<std::uint16_t>(k + 1);
    const auto datos = bv::mdns::escribirMensaje(q);
    // Taken after the message is encoded, so encoding is not part of the measured time.
    const auto t0 = std::chrono::steady_clock::now();
    s.send_to(boost::asio::buffer(datos), grupo);
    ip::udp::endpoint origen;
    bool hecho = false;
    s.async_receive_from(boost::asio::buffer(buf), origen,
                         [&](const boost::system::error_code& ec, std::size_t) { hecho = !ec; });
    // A completed receive leaves the context stopped, and without this the next run_for would
    // return at once.
    c.restart();
    c.run_for(1s);
    if (!hecho) {
      // The pending handler refers to hecho and origen, which end with this iteration; cancelling
      // and running the context lets it finish while they still exist.
      s.cancel();
      c.restart();
      c.run();
      std::cerr << "sin respuesta a la pregunta " << k + 1 << "\n";
      continue;
    }
    tiempos.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    // Below the responder's budget of unicast answers per second.
    std::this_thread::sleep_for(60ms);
  }
  if (tiempos.empty()) return 1;
  std::sort(tiempos.begin(), tiempos.end());
  const auto pct = [&](double p) {
    // The index is rounded down: with 8 answers the median is element 4, the fifth fastest. Up to
    // 100 answers, p99 is the last element, the same as the worst.
    return tiempos[std::min(tiempos.size() - 1, static_cast<std::size_t>(p * tiempos.size()))];
  };
  std::printf("respuestas %zu/%d  mediana %.0f µs  p99 %.0f µs  peor %.0f µs\n", tiempos.size(), n,
              pct(0.5), pct(0.99), tiempos.back());
  // Succeeds only if every query was answered.
  return tiempos.size() == static_cast<std::size_t>(n) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "responder") return responder(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "preguntar") return preguntar(std::atoi(argv[2]));
  std::cerr << "uso: bv_name_bench responder INTERFAZ | preguntar N\n";
  return 2;
}
