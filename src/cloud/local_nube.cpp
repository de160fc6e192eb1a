/*
 * Works out the cloud's base address, its default host name, the optional Host header and the
 * shared connection error. The environment variable decides the address and whether the header is
 * sent, while the host name is always taken from the build's default.
 */
#include "cloud/local_nube.h"

#include "base/entorno.h"

#ifndef BV_NUBE_PREDETERMINADA
#error "BV_NUBE_PREDETERMINADA must name the default cloud address"
#endif

namespace bv {
namespace {

std::string hostDe(std::string_view url) {
  if (const auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
  // The path goes first, so that an "@" or ":" inside it is not mistaken for part of the host.
  url = url.substr(0, url.find_first_of("/?#"));
  if (const auto arroba = url.rfind('@'); arroba != std::string_view::npos) {
    url.remove_prefix(arroba + 1);
  }
  // The host without a port; a bracketed IPv6 literal keeps its brackets.
  const auto cierre = url.rfind(']');
  const auto dospuntos = url.rfind(':');
  // In "[::1]:80" the last colon follows the bracket and is cut; in "[::1]" it lies inside and
  // stays.
  if (dospuntos != std::string_view::npos && (cierre == std::string_view::npos || dospuntos > cierre)) {
    url = url.substr(0, dospuntos);
  }
  return std::string(url);
}

}  // namespace

std::string nube() {
  std::string v = variable("BV_NUBE");
  if (v.empty()) return BV_NUBE_PREDETERMINADA;
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

const std::string& hostNube() {
  static const std::string host = hostDe(BV_NUBE_PREDETERMINADA);
  return host;
}

std::optional<std::string> cabeceraHostNube() {
  if (variable("BV_NUBE").empty()) return std::nullopt;
  return hostNube();
}

const Error& sinConexionNube() {
  static const Error e = Error::Centinela(
      "no hay conexión con " + hostNube() +
      ": para registrar este ordenador hace falta internet (solo la primera vez)");
  return e;
}

}  // namespace bv
