// The background mode lowers a thread's CPU, I/O and memory priority together, and only the
// thread itself may enter it.
#include <windows.h>

#include "base/mensaje_windows.h"
#include "base/prioridad.h"

#include <string>

namespace bv {

// ERROR_THREAD_MODE_ALREADY_BACKGROUND, which mingw's winerror.h lacks.
constexpr DWORD kYaEnModoDeFondo = 400;

Hecho hiloEnSegundoPlano() {
  if (!SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN)) {
    const DWORD e = GetLastError();
    // Entered already: what was asked is so.
    if (e == kYaEnModoDeFondo) return {};
    return Error("prioridad del hilo: " + mensajeDelSistema(e));
  }
  return {};
}

}  // namespace bv
