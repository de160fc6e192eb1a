// Known folders through SHGetKnownFolderPath, loaded by name at first use so that the
// program starts even where shell32 lacks it.
#include <windows.h>

#include "base/utf8.h"
#include "shell/datos.h"

namespace bv {
namespace {

using SHGetKnownFolderPathFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, wchar_t**);
using CoTaskMemFreeFn = void(WINAPI*)(void*);

// FOLDERID_Startup {B97D20BB-F46A-4C97-BA10-5E3608430854}
constexpr GUID kInicio = {
    0xB97D20BB, 0xF46A, 0x4C97, {0xBA, 0x10, 0x5E, 0x36, 0x08, 0x43, 0x08, 0x54}};
// FOLDERID_Desktop {B4BFCC3A-DB2C-424C-B029-7FE99A87C641}
constexpr GUID kEscritorio = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};

template <typename F>
F funcion(const wchar_t* biblioteca, const char* nombre) {
  HMODULE m = LoadLibraryW(biblioteca);
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, nombre))) : nullptr;
}

}  // namespace

namespace detalle {
// LOCALAPPDATA is always set on Windows; without it the data folder stays relative.
std::string aplicacionesLocales() { return {}; }
}  // namespace detalle

Resultado<std::string> carpetaConocida(Conocida cual) {
  static const auto obtener =
      funcion<SHGetKnownFolderPathFn>(L"shell32.dll", "SHGetKnownFolderPath");
  static const auto liberar = funcion<CoTaskMemFreeFn>(L"ole32.dll", "CoTaskMemFree");
  if (obtener == nullptr || liberar == nullptr) return Error("SHGetKnownFolderPath no disponible");
  wchar_t* texto = nullptr;
  const HRESULT hr = obtener(cual == Conocida::Inicio ? kInicio : kEscritorio, 0, nullptr, &texto);
  if (hr != 0) {
    if (texto != nullptr) liberar(texto);
    return Error("SHGetKnownFolderPath: error " + std::to_string(static_cast<unsigned long>(hr)));
  }
  std::u16string w;
  for (size_t i = 0; i < 32768 && texto[i] != 0; ++i) w.push_back(static_cast<char16_t>(texto[i]));
  liberar(texto);
  return utf8De(w);
}

}  // namespace bv
