/*
 * Chooses between a proxy and a direct connection for one destination. The environment is read
 * into a structure first, and the decision then works on that structure, the scheme, the host and
 * the port. Loopback hosts go direct before the exception list is looked at; after that, the first
 * NO_PROXY entry that covers the host ends the search. Names are compared as text and are not
 * resolved.
 */
#include "http/proxy.h"

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

#include "base/entorno.h"
#include "base/texto.h"
#include "http/url.h"

namespace bv {
namespace {

std::string primeraNoVacia(const char* a, const char* b) {
  std::string v = variable(a);
  // An upper-case variable that is set but empty also falls through to the lower-case one.
  return v.empty() ? variable(b) : v;
}

bool terminaEn(std::string_view s, std::string_view fin) {
  return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

// Whether one NO_PROXY entry covers the host (lower case, no brackets) and port.
bool cubre(std::string_view entrada, const std::string& host,
           const std::optional<boost::asio::ip::address>& ip, int puerto) {
  namespace ip_ = boost::asio::ip;
  boost::system::error_code ec;
  if (entrada.find('/') != std::string_view::npos) {  // CIDR
    // A host given by name matches no address range.
    if (!ip) return false;
    if (ip->is_v4()) {
      const auto red = ip_::make_network_v4(entrada, ec);
      return !ec &&
             ip_::make_network_v4(ip->to_v4(), red.prefix_length()).canonical() == red.canonical();
    }
    const auto red = ip_::make_network_v6(entrada, ec);
    return !ec &&
           ip_::make_network_v6(ip->to_v6(), red.prefix_length()).canonical() == red.canonical();
  }
  // Whole addresses must be tried before the port split, because the last colon of "::1" would
  // otherwise be taken for a port separator.
  if (const auto e = ip_::make_address(hostSinCorchetes(entrada), ec); !ec) {
    return ip && *ip == e;
  }
  // "name" or "name:port"; "*.name" and ".name" cover only names under it.
  std::string_view nombre = entrada;
  if (const auto dos = entrada.rfind(':'); dos != std::string_view::npos) {
    const std::string_view p = entrada.substr(dos + 1);
    if (p != std::to_string(puerto)) return false;
    nombre = entrada.substr(0, dos);
  }
  // Dropping just the "*" turns "*.example.com" into ".example.com", which covers "a.example.com"
  // but not "example.com".
  if (nombre.substr(0, 2) == "*.") nombre.remove_prefix(1);
  if (nombre.empty()) return false;
  if (nombre.front() == '.') return terminaEn(host, nombre);
  // The added dot keeps "example.com" from covering "badexample.com".
  return host == nombre || terminaEn(host, "." + std::string(nombre));
}

}  // namespace

EntornoProxy entornoProxy() {
  return {primeraNoVacia("HTTPS_PROXY", "https_proxy"), primeraNoVacia("HTTP_PROXY", "http_proxy"),
          primeraNoVacia("NO_PROXY", "no_proxy")};
}

bool esLoopback(std::string_view host) {
  const std::string h = minusculas(hostSinCorchetes(host));
  if (h == "localhost" || terminaEn(h, ".localhost")) return true;
  boost::system::error_code ec;
  // A name that is not an address sets ec and counts as not loopback.
  const auto ip = boost::asio::ip::make_address(h, ec);
  return !ec && ip.is_loopback();
}

std::string proxyPara(const EntornoProxy& e, std::string_view esquema, std::string_view hostUrl,
                      int puerto) {
  const std::string& proxy = esquema == "https"  ? e.https
                             : esquema == "http" ? e.http
                                                 : std::string();
  // A scheme other than "http" or "https" has an empty proxy and ends here too.
  if (proxy.empty() || esLoopback(hostUrl)) return {};
  const std::string host = minusculas(hostSinCorchetes(hostUrl));
  boost::system::error_code ec;
  std::optional<boost::asio::ip::address> ip;
  // Stays empty for a host name, which leaves it to the name rules.
  if (const auto a = boost::asio::ip::make_address(host, ec); !ec) ip = a;
  std::string_view lista = e.no;
  while (!lista.empty()) {
    const auto coma = lista.find(',');
    const std::string entrada = minusculas(recortarEspacios(lista.substr(0, coma)));
    // The list shrinks before the entry is judged, so blank entries, as in "a,,b", are skipped
    // without stalling the loop.
    lista = coma == std::string_view::npos ? std::string_view() : lista.substr(coma + 1);
    if (entrada == "*") return {};
    if (!entrada.empty() && cubre(entrada, host, ip, puerto)) return {};
  }
  return proxy;
}

}  // namespace bv
