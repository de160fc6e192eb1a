/*
 * Adds the inbound rule by starting netsh elevated through ShellExecuteW, without waiting for it
 * to finish.
 */
#include <windows.h>

#include <string>

#include "base/mensaje_windows.h"
#include "shell/cortafuegos.h"
#include "shell/shell32_windows.h"

namespace bv {

Hecho PermitirTablets(int puerto) {
  const ShellExecuteWFn ejecutar = shellExecute();
  if (ejecutar == nullptr) return Error("ShellExecuteW no disponible");
  const std::wstring parametros =
      L"advfirewall firewall add rule name=\"Brevanto TPV\" dir=in action=allow protocol=TCP "
      L"localport=" +
      std::to_wstring(puerto) + L" profile=private,domain";
  // The "runas" verb brings up the consent prompt. A result above 32 means netsh was started, not
  // that it added the rule.
  const HINSTANCE r = ejecutar(nullptr, L"runas", L"netsh", parametros.c_str(), nullptr, SW_HIDE);
  if (reinterpret_cast<INT_PTR>(r) > 32) return {};
  return Error(mensajeDelSistema(GetLastError()));
}

}  // namespace bv
