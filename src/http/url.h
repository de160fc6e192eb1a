// Splitting an absolute URL into the parts the program looks at. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

struct Url {
  std::string esquema;     // lower case
  std::string host;        // as written; IPv6 literals keep their brackets
  std::string puerto;      // as written, empty when the URL names none
  int puertoEfectivo = 0;  // the port named, or the scheme's default (0 if unknown)
};

// Any scheme is accepted; the URL must be absolute and have a host.
Resultado<Url> analizarUrl(std::string_view texto);

// The host without the brackets of an IPv6 literal.
std::string_view hostSinCorchetes(std::string_view host);

}  // namespace bv
