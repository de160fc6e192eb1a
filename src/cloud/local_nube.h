// Where the cloud service lives and how every request to it is addressed: the base address
// (a build setting that `BV_NUBE` overrides), the Host header that the service must see, and
// the one error that every cloud exchange returns when the network fails. Stateless; any
// thread (the environment is read afresh at each call).
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace bv {

// The cloud base address without a trailing "/": `BV_NUBE` when set and not empty, else the
// build's default.
std::string nube();

// The host name of the build's default cloud address ("nube.brevanto.es").
const std::string& hostNube();

// The Host header a cloud request carries: the default cloud host whenever `BV_NUBE` points
// the connection elsewhere, so the service still sees its usual name; nothing otherwise.
std::optional<std::string> cabeceraHostNube();

// "no hay conexión con <host>: …": the same sentinel for every failed cloud exchange, with
// no cause attached (recognise it with `es`).
const Error& sinConexionNube();

}  // namespace bv
