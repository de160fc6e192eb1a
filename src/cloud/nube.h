// Where the cloud service lives and how every request to it is addressed: the base address
// (a build setting that `BV_NUBE` overrides), the Host header that the service must see, and
// the one error that every cloud exchange returns when the network fails; the account
// request of the first-run page and the identity this computer gives the cloud. Stateless;
// any thread (the environment is read afresh at each call; each request has its own client).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/resultado.h"
#include "http/cliente.h"

namespace bv {

// The cloud base address without a trailing "/": `BV_NUBE` when set and not empty, else the
// build's default.
std::string nube();

// The build's default cloud address: the cloud's web site, whatever `BV_NUBE` says.
const std::string& nubePredeterminada();

// The host name of the build's default cloud address ("nube.brevanto.es").
const std::string& hostNube();

// The Host header a cloud request carries: the default cloud host whenever `BV_NUBE` points
// the connection elsewhere, so the service still sees its usual name; nothing otherwise.
std::optional<std::string> cabeceraHostNube();

// A POST to the cloud's "/local.php" followed by consulta ("" or "?accion=subir"), of the
// given Content-Type, with `cabeceraHostNube`: every cloud request is one of these.
PeticionHttp postNube(std::string_view consulta, std::string tipo);

// "no hay conexión con <host>: …": the same sentinel for every failed cloud exchange, with
// no cause attached (recognise it with `es`).
const Error& sinConexionNube();

// The account as the cloud describes it.
struct CuentaNube {
  std::string Slug;
  std::string Nombre;
  std::string Tipo;        // a business type key
  std::string Email;       // the account's user name
  bool DatosNube = false;  // the account holds POS data that can be brought over
};

// The reply to "entrar" and "registrar". Missing keys leave fields empty.
struct RespuestaNube {
  std::string Token;
  std::string Error;
  CuentaNube Cuenta;
  long Estado = 0;  // the HTTP status it came with (not part of the JSON)
};

// Only this much of a reply is read; more is cut before decoding.
inline constexpr size_t kMaxRespuestaNube = 65536;

// The whole exchange of one account request, the reply included.
inline constexpr std::chrono::milliseconds kTiempoPedirNube{30000};

// A reply's body (its first kMaxRespuestaNube bytes) as JSON: null gives an empty reply; an
// error when it is not JSON, not an object, or a known key (case aside) has the wrong type.
Resultado<RespuestaNube> decodificarRespuestaNube(std::string_view texto);

// "respuesta no válida de <host> (HTTP n)".
Error respuestaNoValida(long estado);

// One account request: the form POSTed to nube() + "/local.php" (form-encoded, keys in
// byte order, empty values sent). Errors: sinConexionNube() when the exchange fails
// (network, TLS, time-out); respuestaNoValida when the first 64 KiB of the body are not a
// JSON object; the cloud's own "error" text word for word. The status does not decide:
// a decodable reply without "error" is a success. tiempo is for tests.
Resultado<RespuestaNube> pedirNube(const std::map<std::string, std::string>& campos,
                                   std::chrono::milliseconds tiempo = kTiempoPedirNube);

// A machine identifier that survives restarts: on Windows the registry's MachineGuid, on
// Linux /etc/machine-id, then /var/lib/dbus/machine-id; the host name when none can be read
// (empty when that fails too).
std::string idMaquina();

// The computer's host name as the system reports it; empty when it cannot be had.
std::string nombreEquipo();

// 64 lower-case hex digits: SHA-256 of a fixed prefix of the program followed by
// idMaquina() without surrounding white space. Computed afresh at each call.
std::string huellaEquipo();
// The same digest for a given machine identifier (what huellaEquipo hashes).
std::string huellaDe(std::string_view idMaquina);

}  // namespace bv
