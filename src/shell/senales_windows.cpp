// Windows ends the program in two ways. A run with a console gets console control events
// (Ctrl+C, close, log-off, shutdown) on a thread of the system's. The program as installed
// has no console: at sign-out or shutdown it only gets the session messages, which go to
// top-level windows (a message-only window gets none), so a hidden one on a thread of its own
// answers them; without it the process is ended mid-write and the database with it. Either
// way the stop runs once, and the process ends when it is done.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "base/diario.h"
#include "shell/senales.h"

namespace bv {
namespace {

// What the session window is known by: tests find it by this name.
constexpr wchar_t kClaseFinDeSesion[] = L"BrevantoFinDeSesion";
// Shown by Windows beside the program while sign-out or shutdown waits for it.
constexpr wchar_t kMotivo[] = L"Cerrando la base de datos del TPV\u2026";

std::function<void()>* g_alParar = nullptr;
std::atomic_flag g_recibida = ATOMIC_FLAG_INIT;

// The stop, once: the first caller runs it (and then ends the process); a later one (a
// console event and the session message together) waits for that for ever, since returning
// would let Windows end the process before the database is down.
void pararUnaVez() {
  if (g_recibida.test_and_set()) {
    for (;;) Sleep(INFINITE);
  }
  if (g_alParar && *g_alParar) (*g_alParar)();
}

BOOL WINAPI alRecibir(DWORD) {
  pararUnaVez();
  std::_Exit(0);
}

LRESULT CALLBACK alMensaje(HWND ventana, UINT mensaje, WPARAM w, LPARAM l) {
  switch (mensaje) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (w == FALSE) return 0;  // the session goes on after all
      // Windows waits for a window that says why, instead of ending it after a few seconds.
      if (!ShutdownBlockReasonCreate(ventana, kMotivo)) {
        Registrar("no se puede pedir a Windows que espere: error {}", GetLastError());
      }
      Registrar("Windows cierra la sesión: se para el TPV");
      pararUnaVez();
      ShutdownBlockReasonDestroy(ventana);
      std::_Exit(0);
    default:
      return DefWindowProcW(ventana, mensaje, w, l);
  }
}

// The window and its message loop; listo gets the result of making the window.
void ventanaDeSesion(std::promise<DWORD> listo) {
  WNDCLASSW clase{};
  clase.lpfnWndProc = alMensaje;
  clase.hInstance = GetModuleHandleW(nullptr);
  clase.lpszClassName = kClaseFinDeSesion;
  HWND ventana = nullptr;
  if (RegisterClassW(&clase) != 0) {
    // Top-level and never shown: WS_OVERLAPPED without WS_VISIBLE, no parent.
    ventana = CreateWindowExW(0, kClaseFinDeSesion, L"Brevanto TPV", WS_OVERLAPPED, 0, 0, 0, 0,
                              nullptr, nullptr, clase.hInstance, nullptr);
  }
  listo.set_value(ventana != nullptr ? ERROR_SUCCESS : GetLastError());
  if (ventana == nullptr) return;
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace

Hecho vigilarSenales(std::function<void()> alParar) {
  g_alParar = new std::function<void()>(std::move(alParar));  // lives for the process
  std::promise<DWORD> hecha;
  std::future<DWORD> ventana = hecha.get_future();
  std::thread(ventanaDeSesion, std::move(hecha)).detach();
  if (const DWORD e = ventana.get(); e != ERROR_SUCCESS) {
    return Error("no se puede recibir el fin de la sesión de Windows: error " + std::to_string(e));
  }
  if (!SetConsoleCtrlHandler(alRecibir, TRUE)) {
    return Error("no se pueden recibir señales: error " + std::to_string(GetLastError()));
  }
  return {};
}

}  // namespace bv
