#include <windows.h>

#include "base/linea_windows.h"
#include "base/mensaje_windows.h"
#include "base/proceso.h"
#include "base/suelto.h"
#include "base/ancho_windows.h"

namespace bv {

Resultado<int> ejecutarYEsperar(const std::string& programa, const std::vector<std::string>& args) {
  const std::string ruta = buscarPrograma(programa);
  if (ruta.empty()) return Error("no se encuentra el programa " + programa);
  std::wstring comando = lineaDeOrdenes(ruta, args);
  const std::wstring aplicacion = ancho(ruta);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(aplicacion.c_str(), comando.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &si, &pi)) {
    return Error("no se puede ejecutar " + programa + ": " + mensajeDelSistema(GetLastError()));
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD codigo = 0;
  GetExitCodeProcess(pi.hProcess, &codigo);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(codigo);
}

}  // namespace bv
