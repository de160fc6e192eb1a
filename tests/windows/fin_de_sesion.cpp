// Ends the Windows session for the programs of a Wine prefix, as Windows does at sign-out:
// WM_QUERYENDSESSION to the program's hidden session window, then WM_ENDSESSION, and waits
// as Windows waits for a program that asked it to (up to the seconds given, 60 by default).
// Prints what happened; exit status 0 once the window said yes and took the end.
//
//   bv_end_session.exe [SECONDS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int segundos = argc > 1 ? std::atoi(argv[1]) : 60;
  HWND ventana = nullptr;
  for (int i = 0; i < 200 && ventana == nullptr; ++i) {
    ventana = FindWindowW(L"BrevantoFinDeSesion", nullptr);
    if (ventana == nullptr) Sleep(50);
  }
  if (ventana == nullptr) {
    std::printf("sin ventana de sesión\n");
    return 2;
  }
  DWORD_PTR respuesta = 0;
  if (SendMessageTimeoutW(ventana, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                          &respuesta) == 0) {
    std::printf("WM_QUERYENDSESSION sin respuesta\n");
    return 3;
  }
  if (respuesta != TRUE) {
    std::printf("WM_QUERYENDSESSION: %llu\n", static_cast<unsigned long long>(respuesta));
    return 4;
  }
  // The program ends while it handles this one: no answer is expected.
  (void)SendMessageTimeoutW(ventana, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                            static_cast<UINT>(segundos) * 1000, &respuesta);
  std::printf("fin de sesión enviado\n");
  return 0;
}
