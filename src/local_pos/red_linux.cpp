#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

#include "local_pos/red.h"

namespace bv {

std::vector<DireccionInterfaz> direccionesDeInterfaces() {
  std::vector<DireccionInterfaz> r;
  ifaddrs* lista = nullptr;
  if (::getifaddrs(&lista) != 0) return r;
  for (const ifaddrs* i = lista; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    DireccionInterfaz d;
    d.conMascara = i->ifa_netmask != nullptr;
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* s = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      boost::asio::ip::address_v4::bytes_type b;
      std::memcpy(b.data(), &s->sin_addr, 4);
      d.direccion = boost::asio::ip::address_v4(b);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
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
