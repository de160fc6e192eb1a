/*
 * Turns the build-time mode, the arguments and the environment's values into the program's
 * settings. Environment values arrive as parameters, and an empty one counts as not set.
 */
#include "shell/modo.h"

#include "base/rutas.h"

namespace bv {

bool esLocal(std::string_view modoCompilado, std::string_view bvModo) {
  return modoCompilado == "local" || bvModo == "local";
}

bool esSegundoPlano(const std::vector<std::string>& args) {
  // The empty check comes first because front() on an empty vector is undefined.
  return !args.empty() && args.front() == "--segundo-plano";
}

std::string puertoDeEstado(bool local, std::string_view bvPuerto) {
  // The text is not parsed as a number.
  if (!bvPuerto.empty()) return std::string(bvPuerto);
  return local ? "9181" : "9180";
}

std::string direccionDeEstado(std::string_view puerto) {
  return "http://127.0.0.1:" + std::string(puerto) + "/";
}

std::string rutaConfig(std::string_view bvConfig, std::string_view carpetaDatos) {
  if (!bvConfig.empty()) return std::string(bvConfig);
  return unirRuta(carpetaDatos, "config.json");
}

std::string_view nombreDelModo(bool local) { return local ? "Brevanto Local" : "impresión"; }

}  // namespace bv
