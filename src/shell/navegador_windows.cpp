// The default browser through the shell's "open"; the application window with Edge or
// Chrome from the usual install folders. shell32 is loaded by name at first use.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "base/ancho_windows.h"
#include "base/entorno.h"
#include "base/rutas.h"
#include "shell/navegador.h"
#include "shell/shell32_windows.h"

namespace bv {

ShellExecuteWFn shellExecute() {
  static const ShellExecuteWFn f = [] {
    HMODULE m = LoadLibraryW(L"shell32.dll");
    return m ? reinterpret_cast<ShellExecuteWFn>(
                   reinterpret_cast<void*>(GetProcAddress(m, "ShellExecuteW")))
             : nullptr;
  }();
  return f;
}

void abrirNavegador(const std::string& direccion) {
  const ShellExecuteWFn abrir = shellExecute();
  if (abrir == nullptr) return;
  const std::wstring d = ancho(direccion);
  abrir(nullptr, L"open", d.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::string navegadorApp() {
  for (const char* variable_ : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    const std::string base = variable(variable_);
    if (base.empty()) continue;
    for (const char* programa :
         {"Microsoft\\Edge\\Application\\msedge.exe", "Google\\Chrome\\Application\\chrome.exe"}) {
      const std::string candidato = unirRuta(base, programa);
      std::error_code ec;
      if (std::filesystem::is_regular_file(ruta(candidato), ec)) return candidato;
    }
  }
  return {};
}

}  // namespace bv
