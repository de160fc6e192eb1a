// FIXME: the application window falls back to the default browser until the Edge/Chrome
// app-mode search exists.
#include <windows.h>

#include "base/utf8.h"
#include "shell/navegador.h"

namespace bv {
namespace {

using ShellExecuteWFn = HINSTANCE(WINAPI*)(HWND, const wchar_t*, const wchar_t*, const wchar_t*,
                                           const wchar_t*, int);

}  // namespace

void abrirNavegador(const std::string& direccion) {
  static const ShellExecuteWFn abrir = [] {
    HMODULE m = LoadLibraryW(L"shell32.dll");
    return m ? reinterpret_cast<ShellExecuteWFn>(reinterpret_cast<void*>(GetProcAddress(m, "ShellExecuteW")))
             : nullptr;
  }();
  if (abrir == nullptr) return;
  const std::u16string d16 = utf16De(direccion);
  const std::wstring d(d16.begin(), d16.end());
  abrir(nullptr, L"open", d.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void abrirVentana(const std::string& direccion) { abrirNavegador(direccion); }

}  // namespace bv
