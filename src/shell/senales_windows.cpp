// Console control events (Ctrl+C, close, log-off, shutdown) are Windows's interrupt and
// termination signals. The handler runs on a thread of its own, so it can do the stop itself.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "shell/senales.h"

namespace bv {
namespace {

std::function<void()>* g_alParar = nullptr;
std::atomic_flag g_recibida = ATOMIC_FLAG_INIT;

BOOL WINAPI alRecibir(DWORD) {
  if (g_recibida.test_and_set()) {
    Sleep(INFINITE);  // the first event is already stopping the program
  }
  if (g_alParar && *g_alParar) (*g_alParar)();
  std::_Exit(0);
}

}  // namespace

Hecho vigilarSenales(std::function<void()> alParar) {
  g_alParar = new std::function<void()>(std::move(alParar));  // lives for the process
  if (!SetConsoleCtrlHandler(alRecibir, TRUE)) {
    return Error("no se pueden recibir señales: error " + std::to_string(GetLastError()));
  }
  return {};
}

}  // namespace bv
