/*
 * The Windows side of `Anexo`: the HANDLE is kept as an integer in h_, opened for appending, and
 * written to until all the data is taken. Paths go to the wide API through `ancho`, and a failure
 * returns an `Error` naming the operation and the path.
 */
#include <windows.h>

#include "base/anexo.h"
#include "base/mensaje_windows.h"
#include "base/ancho_windows.h"

namespace bv {
namespace {

Error errorDeSistema(std::string_view operacion, const std::string& ruta, DWORD codigo) {
  return Error(std::string(operacion) + " " + ruta + ": " + mensajeDelSistema(codigo));
}

HANDLE manejador(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

Resultado<Anexo> Anexo::Abrir(const std::string& ruta, unsigned /*permisos*/) {
  const std::wstring r = ancho(ruta);
  // FILE_APPEND_DATA without general write access makes the system place each write at the file's
  // end. Sharing deletion lets `escribirArchivoAtomico` remove its temporary file while this
  // handle is still open.
  HANDLE h = CreateFileW(r.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return errorDeSistema("abrir", ruta, GetLastError());
  return Anexo(reinterpret_cast<std::intptr_t>(h), true, ruta);
}

Anexo Anexo::ErrorEstandar() {
  return Anexo(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_ERROR_HANDLE)), false, "stderr");
}

void Anexo::cerrar() {
  if (propio_) CloseHandle(manejador(h_));
  propio_ = false;
}

Hecho Anexo::Escribir(std::string_view datos) {
  HANDLE h = manejador(h_);
  // GetStdHandle gives null when the process has no standard error, so `ErrorEstandar` can hold a
  // handle that cannot be written.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return Error("escribir " + ruta_ + ": sin salida");
  while (!datos.empty()) {
    // WriteFile counts in 32 bits, so each call asks for at most 1 GiB: 2.5 GiB goes as 1, 1 and
    // 0.5.
    const DWORD pedir = datos.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(datos.size());
    DWORD escritos = 0;
    if (!WriteFile(h, datos.data(), pedir, &escritos, nullptr)) {
      return errorDeSistema("escribir", ruta_, GetLastError());
    }
    // A write that takes nothing would never finish.
    if (escritos == 0) return Error("escribir " + ruta_ + ": no se ha escrito nada");
    datos.remove_prefix(escritos);
  }
  return {};
}

}  // namespace bv
