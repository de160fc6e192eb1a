// What the pages need from a request and for an answer: its path and query, its form fields
// (URL-encoded or multipart), redirects and plain-text errors. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/servidor.h"

namespace bv {

using Pares = std::vector<std::pair<std::string, std::string>>;

// The decoded path of the request target ("/a%20b?x" -> "/a b"); "" when it cannot be read.
std::string rutaDe(const CabecerasEntrantes& p);
// The decoded query pairs, in order.
Pares consultaDe(const CabecerasEntrantes& p);
// The form fields of the body: URL-encoded or multipart/form-data, by Content-Type.
Pares formularioDe(const PeticionEntrante& p);
// The first value of a key, or empty text.
std::string valor(const Pares& pares, std::string_view clave);

RespuestaSaliente redirigir(const CabecerasEntrantes& p, http::status estado, std::string destino);
// Content-Type "text/plain; charset=utf-8", X-Content-Type-Options "nosniff", the message
// and a line end.
RespuestaSaliente textoPlano(const CabecerasEntrantes& p, http::status estado,
                             std::string_view mensaje);

// Equal length and equal bytes, compared in time that does not depend on where they differ.
bool igualesEnTiempoConstante(std::string_view a, std::string_view b);

}  // namespace bv
