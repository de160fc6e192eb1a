// FastCGI records, as a web server speaks them to a responder (php-cgi -b): writing the
// records of one request, and reading the responder's records incrementally as they arrive.
//
// Writing appends to a caller's string and keeps nothing. The reader is one object per
// request: it buffers only a record's 8-byte header and an END_REQUEST's 8-byte body, and
// hands content to its receiver as slices of the bytes it was given, so its memory stays the
// same whatever the answer's size, and its work is linear in the bytes. Plain values; one
// thread at a time, no locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/resultado.h"

namespace bv::fastcgi {

inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kCabeceraRegistro = 8;
// What one record's content may hold (its length is 16 bits).
inline constexpr std::size_t kMaxContenido = 65535;

enum class Tipo : std::uint8_t {
  InicioPeticion = 1,  // BEGIN_REQUEST
  Abortar = 2,         // ABORT_REQUEST
  FinPeticion = 3,     // END_REQUEST
  Parametros = 4,      // PARAMS
  Entrada = 5,         // STDIN
  Salida = 6,          // STDOUT
  Errores = 7,         // STDERR
  Datos = 8,           // DATA
  PedirValores = 9,    // GET_VALUES
  Valores = 10,        // GET_VALUES_RESULT
  Desconocido = 11,    // UNKNOWN_TYPE
};

// The protocol status of END_REQUEST.
enum class EstadoProtocolo : std::uint8_t {
  Completa = 0,        // REQUEST_COMPLETE
  SinMultiplexar = 1,  // CANT_MPX_CONN
  Saturado = 2,        // OVERLOADED
  RolDesconocido = 3,  // UNKNOWN_ROLE
};

using ParesCgi = std::vector<std::pair<std::string, std::string>>;

// One record: header, content (at most kMaxContenido bytes, else nothing is written and
// false comes back) and zero padding up to a multiple of 8.
bool anadirRegistro(std::string& salida, Tipo tipo, std::uint16_t id, std::string_view contenido);
// Data of a stream (STDIN, PARAMS) in as many records as it takes; nothing for empty data,
// since an empty record ends the stream (`anadirFinDeFlujo`).
void anadirFlujo(std::string& salida, Tipo tipo, std::uint16_t id, std::string_view datos);
void anadirFinDeFlujo(std::string& salida, Tipo tipo, std::uint16_t id);
// BEGIN_REQUEST for the responder role; with mantener the responder leaves the connection
// open after the answer, for the next request.
void anadirInicio(std::string& salida, std::uint16_t id, bool mantener);
// One name–value pair: each length in 1 byte below 128, else in 4 (top bit set). False, with
// nothing written, for a name or value of 2^31 bytes or more.
bool anadirPar(std::string& salida, std::string_view nombre, std::string_view valor);
// The whole PARAMS stream, its end included. php-cgi reads each PARAMS record on its own, so
// no pair is split across two records; a pair that could not fit in one (larger than 64 KiB,
// which the server's header limit never lets through) is left out.
void anadirParametros(std::string& salida, std::uint16_t id, const ParesCgi& pares);

// The end of the responder's answer.
struct FinPeticion {
  std::uint32_t estadoAplicacion = 0;
  EstadoProtocolo estadoProtocolo = EstadoProtocolo::Completa;
};

// Where the reader hands what it finds. Each callback gets a slice of the bytes given to
// `Dar`, valid during the call only; an error it returns stops the reading and comes back
// from `Dar`.
struct Receptor {
  std::function<Hecho(std::string_view)> salida;   // STDOUT content
  std::function<Hecho(std::string_view)> errores;  // STDERR content
};

// The records of the answer to request `id`. Records of other types (management records,
// DATA, UNKNOWN_TYPE) and of other request ids are skipped without being kept. An error for
// a record of another version, a malformed END_REQUEST, or bytes after END_REQUEST; after an
// error the reader takes nothing more.
class Lector {
 public:
  explicit Lector(std::uint16_t id) : id_(id) {}

  Hecho Dar(std::string_view bytes, const Receptor& receptor);
  bool Terminado() const { return estado_ == Estado::Terminado; }
  // Valid once Terminado().
  const FinPeticion& fin() const { return fin_; }

 private:
  enum class Estado { Cabecera, Contenido, Relleno, Terminado, Roto };

  Hecho cabeceraLista();
  void contenidoListo();

  std::uint16_t id_;
  Estado estado_ = Estado::Cabecera;
  std::array<std::uint8_t, kCabeceraRegistro> cabecera_{};
  std::size_t tenidos_ = 0;  // bytes of the header, or of an END_REQUEST body, so far
  Tipo tipo_ = Tipo::Desconocido;
  bool nuestro_ = false;       // whether the current record is of our request
  std::size_t contenido_ = 0;  // content bytes of the current record still to come
  std::size_t relleno_ = 0;    // padding bytes still to come
  std::array<std::uint8_t, 8> cuerpoFin_{};
  FinPeticion fin_;
};

}  // namespace bv::fastcgi
