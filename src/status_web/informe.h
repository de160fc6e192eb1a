// The support report: one zip, made as it is sent, with what whoever helps a shop on the
// phone asks for first — the program's log and its previous generation, the local POS's
// settings files and database log, the state of every piece, printer and recent job, the
// versions, the system and its free disk space. Secrets never go in: the settings files
// keep only the values named as no secret, every other one reads "***".
// Threads: any; each report is its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/resultado.h"
#include "status_web/local.h"

namespace bv {

// A JSON object's text with the values of members outside `claros` replaced by "***", at
// any depth (a member inside a named one is shown whole). Text that is not a JSON object
// gives "(no se puede leer)".
std::string jsonSinSecretos(std::string_view texto, const std::vector<std::string>& claros);

// A PHP settings file's "<?php" line and its define() lines, those outside `claros` with
// the value '***'; every other line is left out, as it may hold anything.
std::string phpSinSecretos(std::string_view texto, const std::vector<std::string>& claros);

// One member of the report: made text, or a file read as it is sent.
struct ParteInforme {
  std::string nombre;
  std::string texto;  // when ruta is empty
  std::string ruta;   // a file: the whole file for Trato::Cola with no limit
  ArchivoInforme::Trato trato = ArchivoInforme::Trato::Cola;
  std::vector<std::string> claros;
  std::size_t cola = 0;  // Trato::Cola: the last bytes only (0: the whole file)
};

// The zip of partes through `escribir`, piece by piece, never whole in memory (a settings
// file is read whole to take its secrets out: those are small). A file that is missing or
// cannot be read becomes a short note in its place; an error only when `escribir` fails.
Hecho escribirInforme(const std::vector<ParteInforme>& partes, Pared ahora,
                      const std::function<Hecho(std::string_view)>& escribir);

}  // namespace bv
