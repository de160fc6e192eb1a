// What the program is this time: run mode, background start, status port and address,
// configuration path. Decided once at start from build-time values, the command line and
// the environment; pure functions, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv {

// Local mode when the build-time mode or BV_MODO is exactly "local" (case-sensitive).
bool esLocal(std::string_view modoCompilado, std::string_view bvModo);

// Background start: the first argument (after the program) is exactly "--segundo-plano".
bool esSegundoPlano(const std::vector<std::string>& args);

// BV_PUERTO verbatim when not empty, else "9181" in local mode and "9180" otherwise.
std::string puertoDeEstado(bool local, std::string_view bvPuerto);

// "http://127.0.0.1:" + puerto + "/".
std::string direccionDeEstado(std::string_view puerto);

// BV_CONFIG when not empty, else "config.json" in the data folder.
std::string rutaConfig(std::string_view bvConfig, std::string_view carpetaDatos);

// The name in "programa de %s %s en marcha".
std::string_view nombreDelModo(bool local);

}  // namespace bv
