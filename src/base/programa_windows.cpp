/*
 * Builds executable names for Windows and finds the running program's own path.
 */
#include <windows.h>

#include "base/ancho_windows.h"
#include "base/programa.h"

namespace bv {

std::string ejecutable(std::string_view nombre) { return std::string(nombre) + ".exe"; }

Resultado<std::string> rutaDelPrograma() {
  std::wstring r(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, r.data(), static_cast<DWORD>(r.size()));
  // A truncated path makes n equal the buffer size.
  if (n == 0 || n >= r.size()) return Error("no se sabe dónde está el programa");
  return estrecho(std::wstring_view(r.data(), n));
}

}  // namespace bv
