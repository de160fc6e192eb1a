// The time zone the POS keeps its tickets and invoices in: the computer's own when it is one
// of Spain's three (the peninsula and Baleares, the Canary Islands, Ceuta and Melilla), so
// that a shop in Las Palmas prints its own hour; any other zone (a computer left on another
// country's setting, or one that cannot be read) gives the peninsula's.
//
// Pure functions and one system query; any thread.
#pragma once

#include <string>
#include <string_view>

namespace bv {

inline constexpr const char* kZonaPeninsula = "Europe/Madrid";

// The zone the POS uses for a computer whose zone is `sistema` (a zone name such as
// "Atlantic/Canary", or empty when unknown).
std::string zonaDelTpv(std::string_view sistema);

// The zone name of a link to a zone file ("/usr/share/zoneinfo/Atlantic/Canary",
// "../usr/share/zoneinfo/posix/Europe/Madrid"), or empty text when it names none.
std::string zonaDeEnlace(std::string_view destino);

// The computer's zone name as the system keeps it, or empty text when it cannot be read.
// Windows names its zones by their own keys; the one a Spanish shop's computer can be on
// besides the peninsula's is "GMT Standard Time", which for it means the Canary Islands.
std::string zonaDelSistema();

}  // namespace bv
