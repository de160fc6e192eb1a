// The background mode lowers a thread's CPU, I/O and memory priority together, and only the
// thread itself may enter it.
#include <windows.h>

#include "base/mensaje_windows.h"
#include "base/prioridad.h"

#include <string>

namespace bv {

Hecho hiloEnSegundoPlano() {
  if (!SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN)) {
    const DWORD e = GetLastError();
    // Entered already: what was asked is so.
    if (e == ERROR_THREAD_MODE_ALREADY_BACKGROUND) return {};
    return Error("prioridad del hilo: " + mensajeDelSistema(e));
  }
  return {};
}

}  // namespace bv
