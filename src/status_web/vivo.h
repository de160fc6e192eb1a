// The state the status page shows, as one JSON object: for the page's own script, which
// keeps the page current, for monitoring programs ("/estado.json") and for the support
// report. Nothing of the forms and no secret: no token, no connection code.
// Threads: any; the loop, the back-end and the local POS guard themselves.
#pragma once

#include <string>

#include "base/json.h"
#include "base/reloj.h"
#include "print_agent/bucle.h"
#include "print_agent/impresora.h"
#include "status_web/actualizacion.h"
#include "status_web/local.h"

namespace bv {

// A job's outcome as its row says it, and as a word for programs.
struct Desenlace {
  std::string texto;
  bool bien;
  const char* palabra;  // "impreso", "ya impreso", "en espera", "error"
};
Desenlace desenlaceDe(const Registro& r);

// "HH:MM:SS" in local time, as the page shows it.
std::string horaLocal(Pared t);

// The whole state. `local` is null in print agent mode, `actualizacion` when the program
// does not update itself. Times are ISO 8601 with their offset, except the jobs' "hora",
// which is the page's.
Json estadoEnVivo(Bucle& b, Impresoras& i, LocalParaWeb* local, const std::string& version,
                  Pared ahora, const ActualizacionParaWeb* actualizacion = nullptr);

}  // namespace bv
