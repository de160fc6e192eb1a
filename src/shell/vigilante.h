// The update's watchdog: the previous version of the program, started by the one that is
// installing an update (shell/actualizador.h) with
//   --vigilar-actualizacion NUEVA ANTERIOR PUERTO SERIE LOCAL IMPRESION LIMITE_MS
// It waits for the installing process to end (its status port free), puts the new version
// in place (shell/cambio.h), starts it from the installed path, and asks its status port
// until it answers with the new version, its local POS served (LOCAL "1") and its print loop
// stepping (IMPRESION "1"). Healthy: it notes the update done and ends. The new version ends,
// or is not healthy within LIMITE_MS: it is stopped (in order where the system allows), the
// previous version is put back and started, and the failure is noted so that the same
// version is not tried again until a later manifest. Runs on the main thread of its own process;
// logs to the program's log.
#pragma once

#include <string>
#include <vector>

#include "shell/arranque.h"

namespace bv {

inline constexpr const char* kVigilarActualizacion = "--vigilar-actualizacion";
// The first argument of a version started by the watchdog (new or put back): a background
// start that opens no window, since the shop's own window is still open.
inline constexpr const char* kActualizado = "--actualizado";

// args: those after kVigilarActualizacion. Returns the exit status.
int vigilarActualizacion(const Compilacion& compilacion, const std::vector<std::string>& args);

}  // namespace bv
