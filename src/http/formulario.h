// HTML form encoding (application/x-www-form-urlencoded), for query strings and bodies:
// keys in ascending byte order, letters, digits and "-_.~" kept, space as "+", every other
// byte as "%XX" in upper-case hex; decoding is forgiving. Pure functions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv {

using Formulario = std::map<std::string, std::string>;  // std::string orders as bytes

std::string escaparFormulario(std::string_view texto);
std::string codificarFormulario(const Formulario& campos);

// Decodes "+" and "%XX"; nullopt when an escape is malformed.
std::optional<std::string> desescaparFormulario(std::string_view texto);

// The pairs of a query string or form body, in order. A pair with a malformed escape is
// left out, as is an empty pair ("a=1&&b=2").
std::vector<std::pair<std::string, std::string>> decodificarFormulario(std::string_view texto);

}  // namespace bv
