// Files compiled into the program (page templates). Read-only, any thread.
#pragma once

#include <string_view>

namespace bv::recursos {

// The status page template (mustache; every value escaped).
extern const std::string_view kPaginaEstado;
// The first-run page of the local POS (mustache; every value escaped).
extern const std::string_view kPaginaBienvenida;

}  // namespace bv::recursos
