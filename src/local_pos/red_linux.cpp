/*
 * Reads the system's interface list through getifaddrs and copies each IPv4 or IPv6 address into
 * an entry of its own, with its mask as a bit count. An interface with several addresses gives
 * several entries with the same index, by which they can be grouped. The system's list is freed
 * only after the walk, since the entries are built from its memory.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

#include "local_pos/red.h"

namespace bv {

std::vector<DireccionInterfaz> direccionesDeInterfaces() {
  std::vector<DireccionInterfaz> r;
  ifaddrs* lista = nullptr;
  if (::getifaddrs(&lista) != 0) return r;
  for (const ifaddrs* i = lista; i != nullptr; i = i->ifa_next) {
    // getifaddrs may list an interface that has no address.
    if (i->ifa_addr == nullptr) continue;
    DireccionInterfaz d;
    d.conMascara = i->ifa_netmask != nullptr;
    d.indice = ::if_nametoindex(i->ifa_name);
    if (i->ifa_addr->sa_family == AF_INET) {
      if (d.conMascara) {
        std::uint32_t m = 0;
        std::memcpy(&m, &reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr, 4);
        d.prefijo = static_cast<unsigned>(__builtin_popcount(m));
      }
      const auto* s = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      boost::asio::ip::address_v4::bytes_type b;
      std::memcpy(b.data(), &s->sin_addr, 4);
      d.direccion = boost::asio::ip::address_v4(b);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      if (d.conMascara) {
        const auto* m = reinterpret_cast<const sockaddr_in6*>(i->ifa_netmask);
        for (unsigned char b : m->sin6_addr.s6_addr)
          d.prefijo += static_cast<unsigned>(__builtin_popcount(b));
      }
      const auto* s = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      boost::asio::ip::address_v6::bytes_type b;
      std::memcpy(b.data(), &s->sin6_addr, 16);
      d.direccion = boost::asio::ip::address_v6(b);
    } else {
      continue;
    }
    r.push_back(d);
  }
  ::freeifaddrs(lista);
  return r;
}

}  // namespace bv
