// DNS messages as multicast DNS carries them: reading a datagram into questions and records,
// and writing them back. Reading is linear and bounded: a datagram longer than
// `kTamanoMaximo` is refused, a compression pointer may only point backwards (so a name is
// followed in at most one pass over the datagram) and a name stops at 255 bytes. Names in
// PTR and SRV data are kept uncompressed, so that records compare byte for byte. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/resultado.h"

namespace bv::mdns {

// The largest datagram read or written (multicast DNS over Ethernet with jumbo frames).
inline constexpr std::size_t kTamanoMaximo = 9000;
// The longest name, in its encoded form.
inline constexpr std::size_t kNombreMaximo = 255;

enum Tipo : std::uint16_t {
  kA = 1,
  kPTR = 12,
  kTXT = 16,
  kAAAA = 28,
  kSRV = 33,
  kNSEC = 47,
  kANY = 255
};
inline constexpr std::uint16_t kClaseIN = 1;
// The top bit of the class: "unicast response wanted" in a question, "flush the cache" in a
// record.
inline constexpr std::uint16_t kBitAlto = 0x8000;
inline constexpr std::uint16_t kBanderaRespuesta = 0x8000;  // QR
inline constexpr std::uint16_t kBanderaAutoridad = 0x0400;  // AA

// A name as its labels ("tpv", "local"); labels may hold any byte, dots and spaces included.
using Nombre = std::vector<std::string>;

Nombre nombre(std::string_view puntos);              // "tpv.local" → {"tpv", "local"}
std::string texto(const Nombre& n);                  // {"tpv", "local"} → "tpv.local"
bool mismoNombre(const Nombre& a, const Nombre& b);  // ASCII letters compared without case
// The uncompressed wire form: length-prefixed labels and the final zero.
std::vector<std::uint8_t> codificar(const Nombre& n);

struct Pregunta {
  Nombre nombre;
  std::uint16_t tipo = kANY;
  std::uint16_t clase = kClaseIN;  // without the unicast bit
  bool unicast = false;
};

struct Registro {
  Nombre nombre;
  std::uint16_t tipo = kA;
  std::uint16_t clase = kClaseIN;  // without the cache-flush bit
  bool vaciarCache = false;
  std::uint32_t ttl = 0;
  std::vector<std::uint8_t> datos;  // PTR and SRV with their names uncompressed
};

struct Mensaje {
  std::uint16_t id = 0;
  std::uint16_t banderas = 0;
  std::vector<Pregunta> preguntas;
  std::vector<Registro> respuestas;
  std::vector<Registro> autoridad;
  std::vector<Registro> adicionales;

  bool esRespuesta() const { return (banderas & kBanderaRespuesta) != 0; }
};

// Errors: "mensaje DNS no válido: ..." with what was wrong.
Resultado<Mensaje> leerMensaje(std::span<const std::uint8_t> datos);
// Names uncompressed; at most kTamanoMaximo bytes for what this program sends.
std::vector<std::uint8_t> escribirMensaje(const Mensaje& m);

}  // namespace bv::mdns
