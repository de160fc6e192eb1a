// GetAdaptersAddresses gives each unicast address with its prefix length, which is the
// network mask the address list keeps.
// Order matters: winsock2.h before anything that pulls in windows.h.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <cstring>

#include "local_pos/red.h"

namespace bv {

std::vector<DireccionInterfaz> direccionesDeInterfaces() {
  std::vector<DireccionInterfaz> r;
  ULONG tam = 16 * 1024;
  std::vector<unsigned char> memoria;
  ULONG e = ERROR_BUFFER_OVERFLOW;
  for (int intento = 0; intento < 4 && e == ERROR_BUFFER_OVERFLOW; ++intento) {
    memoria.resize(tam);
    e = GetAdaptersAddresses(
        AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(memoria.data()), &tam);
  }
  if (e != NO_ERROR) return r;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(memoria.data()); a != nullptr;
       a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      const sockaddr* s = u->Address.lpSockaddr;
      if (s == nullptr) continue;
      DireccionInterfaz d;
      d.conMascara = u->OnLinkPrefixLength > 0;
      d.prefijo = u->OnLinkPrefixLength;
      // One index for both families of an adapter, so its addresses group together.
      d.indice = a->Ipv6IfIndex != 0 ? a->Ipv6IfIndex : a->IfIndex;
      if (s->sa_family == AF_INET) {
        boost::asio::ip::address_v4::bytes_type b;
        std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in*>(s)->sin_addr, 4);
        d.direccion = boost::asio::ip::address_v4(b);
      } else if (s->sa_family == AF_INET6) {
        boost::asio::ip::address_v6::bytes_type b;
        std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in6*>(s)->sin6_addr, 16);
        d.direccion = boost::asio::ip::address_v6(b);
      } else {
        continue;
      }
      r.push_back(d);
    }
  }
  return r;
}

}  // namespace bv
