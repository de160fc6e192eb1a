// The update manifest of the download area ("actualizaciones.json" beside the package): what
// each program is at in the download area, signed with the publisher's Ed25519 key so that a
// tampered download area cannot offer anything. It travels as an envelope,
//   {"manifiesto": "<base64 of the manifest's bytes>", "firma": "<base64 of 64 bytes>"},
// so the signature covers exact bytes and no canonical form of JSON is needed. The manifest:
//   {"serie": 12, "caduca": "2027-03-01T00:00:00Z",
//    "programas": [{"programa": "brevanto-tpv", "sistema": "windows", "version": "2026.10.15",
//                   "archivo": "brevanto-tpv-2026.10.15-windows.exe", "tamano": 9123456,
//                   "sha256": "<64 lower-case hex>"}, …]}
// `serie` only grows from one publication to the next; `caduca` is UTC. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cripto.h"
#include "base/reloj.h"
#include "base/resultado.h"

namespace bv {

// The longest envelope read from the network: a manifest lists a handful of programs.
inline constexpr std::size_t kMaxManifiesto = 64 * 1024;

struct ProgramaOfrecido {
  std::string programa;  // "brevanto-tpv" or "brevanto-impresion"
  std::string sistema;   // "windows" or "linux"
  std::string version;
  std::string archivo;  // a bare file name in the download area
  std::int64_t tamano = 0;
  std::string sha256;
};

struct Manifiesto {
  std::int64_t serie = 0;
  Pared caduca{};
  std::vector<ProgramaOfrecido> programas;
};

// The envelope opened and checked in this order: its signature by clave, its fields, its
// expiry against ahora, and that its serial is not below serieVista (the highest this
// computer has accepted; equal is the same publication again). Errors, in Spanish, each
// carrying `Rechazada()`:
// "la firma de la lista de actualizaciones no es válida", "la lista de actualizaciones ha
// caducado (%s)", "la lista de actualizaciones es anterior a la ya vista (serie %d < %d)",
// "la lista de actualizaciones no se entiende: %s".
Resultado<Manifiesto> abrirManifiesto(std::string_view sobre, const Bytes32& clave, Pared ahora,
                                      std::int64_t serieVista);

// The sentinel in every refusal of a manifest or of a downloaded program (`es` finds it):
// what the download area said does not hold, as opposed to a failed exchange.
const Error& Rechazada();

// The entry for this program and system, if the manifest has one.
std::optional<ProgramaOfrecido> programaDe(const Manifiesto& m, std::string_view programa,
                                           std::string_view sistema);

// Dotted versions ("2026.09.29") compared number by number; a missing number counts as 0.
// Nothing when either is not a dotted version.
std::optional<int> compararVersiones(std::string_view a, std::string_view b);

// "2027-03-01T00:00:00Z"; only that form.
std::optional<Pared> leerFechaUtc(std::string_view texto);

// The envelope for a manifest's bytes, signed with semilla: the publisher's side (the demo
// cloud's command, tests).
Resultado<std::string> firmarManifiesto(std::string_view manifiesto, const Bytes32& semilla);

// A public key written as 64 hexadecimal digits (the build setting's form).
std::optional<Bytes32> claveDeHex(std::string_view hex);

}  // namespace bv
