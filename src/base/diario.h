// The process-wide log. Lines read "YYYY/MM/DD HH:MM:SS message" in local time, with no
// level or source. Until `Dirigir` is called they go to standard error. Any thread may log;
// each line is written with one write under the log's own lock (salida_mu_), so lines of
// different threads never interleave.
#pragma once

#include <fmt/format.h>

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
  // Writes one line; a line end is added when the message has none. A failed write is
  // dropped: there is nowhere left to report it.
  void Escribir(std::string_view mensaje);

 private:
  Reloj& reloj_;
  Cerrojo salida_mu_;  // guards salida_
  Fichero salida_ BV_GUARDADO_POR(salida_mu_) = Fichero::ErrorEstandar();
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
