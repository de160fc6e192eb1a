// The process-wide log. Lines read "YYYY/MM/DD HH:MM:SS message" in local time, with no
// level or source. Until `Dirigir` is called they go to standard error. Any thread may log;
// each line is written with one write under the log's own lock (salida_mu_), so lines of
// different threads never interleave. A log file given by path is kept to its size limit
// while the program runs (a computer may run for months without a start): past the limit it
// becomes "<path>.1", replacing the generation before, and a new file begins.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/cerrojo.h"
#include "base/fichero.h"
#include "base/reloj.h"

namespace bv {

class Diario {
 public:
  explicit Diario(Reloj& reloj) : reloj_(reloj) {}

  // From now on lines go to salida (the log keeps it open for the rest of its life).
  void Dirigir(Fichero salida);
  // From now on lines go to the file at ruta (created 0644 when missing, appended to), first
  // moved aside as ruta + ".1" when it is strictly larger than limite bytes, and again each
  // time a line takes it past the limit. Whether the file could be opened; if not, lines go
  // where they went before.
  bool DirigirA(const std::string& archivo, std::uintmax_t limite);
  // The file the lines go to (its previous generation is this + ".1"), or empty text while
  // they go elsewhere.
  std::string Archivo() const;
  // Writes one line; a line end is added when the message has none. A failed write is
  // dropped: there is nowhere left to report it.
  void Escribir(std::string_view mensaje);

 private:
  // Moves the file aside and opens a new one; on a failure to open, standard error.
  void rotar() BV_REQUIERE(salida_mu_);

  Reloj& reloj_;
  mutable Cerrojo salida_mu_;  // guards salida_, ruta_, limite_ and escritos_
  Fichero salida_ BV_GUARDADO_POR(salida_mu_) = Fichero::ErrorEstandar();
  std::string ruta_ BV_GUARDADO_POR(salida_mu_);  // empty: not a file kept to a limit
  std::uintmax_t limite_ BV_GUARDADO_POR(salida_mu_) = 0;
  std::uintmax_t escritos_ BV_GUARDADO_POR(salida_mu_) = 0;  // the file's size as far as we know
};

// The line as written: local date and time, a space, the message, a line end.
std::string lineaDeDiario(Pared cuando, std::string_view mensaje);

// The process's log, on the real clock.
Diario& DiarioGlobal();

inline void Registrar(std::string_view mensaje) { DiarioGlobal().Escribir(mensaje); }

template <typename... A>
void Registrar(fmt::format_string<A...> formato, A&&... args) {
  DiarioGlobal().Escribir(fmt::format(formato, std::forward<A>(args)...));
}

}  // namespace bv
