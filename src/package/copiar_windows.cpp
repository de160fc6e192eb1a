// Windows files carry no permission bits beyond read-only; "writable by the owner" is the
// default, so the bits are not looked at.
#include <windows.h>

#include <vector>

#include "base/ancho_windows.h"
#include "base/mensaje_windows.h"
#include "package/copiar.h"

namespace bv {
namespace {

// Reads the last error itself, so it has to be called before another Windows call can replace it.
Error fallo(std::string_view que, const std::string& ruta) {
  return Error(std::string(que) + " " + ruta + ": " + mensajeDelSistema(GetLastError()));
}

}  // namespace

// After both handles are open, a failure is stored in r and leaves the loop, so that the two
// closes below run in either case.
Hecho copiarArchivo(const std::string& origen, const std::string& destino, unsigned /*permisos*/) {
  HANDLE de = CreateFileW(ancho(origen).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (de == INVALID_HANDLE_VALUE) return fallo("abrir", origen);
  HANDLE a = CreateFileW(ancho(destino).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (a == INVALID_HANDLE_VALUE) {
    // The message is built before CloseHandle, which could change the last error.
    Error e = fallo("crear", destino);
    CloseHandle(de);
    return e;
  }
  std::vector<char> bloque(1 << 16);
  Hecho r;
  for (;;) {
    DWORD leidos = 0;
    if (!ReadFile(de, bloque.data(), static_cast<DWORD>(bloque.size()), &leidos, nullptr)) {
      r = fallo("leer", origen);
      break;
    }
    // A successful read of 0 bytes is the end of the file.
    if (leidos == 0) break;
    DWORD escritos = 0;
    // Taking fewer bytes than were read also counts as a failure; the rest is not retried.
    if (!WriteFile(a, bloque.data(), leidos, &escritos, nullptr) || escritos != leidos) {
      r = fallo("escribir", destino);
      break;
    }
  }
  // An error from closing is kept only when the copy had gone well until then.
  if (!CloseHandle(a) && r) r = fallo("escribir", destino);
  CloseHandle(de);
  return r;
}

}  // namespace bv
