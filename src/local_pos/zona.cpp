/*
 * Both functions only compare and cut text: the first maps a zone name onto one of Spain's three,
 * the second takes it from a link's path.
 */
#include "local_pos/zona.h"

#include <array>

namespace bv {

std::string zonaDelTpv(std::string_view sistema) {
  static constexpr std::array<std::string_view, 3> kEspana{"Europe/Madrid", "Atlantic/Canary",
                                                           "Africa/Ceuta"};
  for (const auto z : kEspana) {
    if (sistema == z) return std::string(z);
  }
  return kZonaPeninsula;
}

std::string zonaDeEnlace(std::string_view destino) {
  constexpr std::string_view kCarpeta = "zoneinfo/";
  const auto i = destino.rfind(kCarpeta);
  if (i == std::string_view::npos) return {};
  std::string_view zona = destino.substr(i + kCarpeta.size());
  // The same zones again under these, with or without leap seconds.
  for (const std::string_view variante : {"posix/", "right/"}) {
    // One pass in this order, so each prefix comes off at most once: "posix/Europe/Madrid" gives
    // "Europe/Madrid".
    if (zona.starts_with(variante)) zona.remove_prefix(variante.size());
  }
  return std::string(zona);
}

}  // namespace bv
