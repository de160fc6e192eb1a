/*
 * The Windows form of the atomic write: an `Anexo` fills a temporary file, which then takes the
 * target's place.
 */
#include <windows.h>

#include <atomic>

#include "base/anexo.h"
#include "base/archivos.h"
#include "base/ancho_windows.h"

namespace bv {

Hecho escribirArchivoAtomico(const std::string& ruta, std::string_view datos, unsigned permisos) {
  static std::atomic<unsigned> contador{0};
  const std::string temporal = ruta + ".nuevo-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(contador++);
  const std::wstring t = ancho(temporal), r = ancho(ruta);
  // `Anexo::Abrir` appends to an existing file, so a leftover from an earlier process with the
  // same id would put its bytes before the new ones.
  DeleteFileW(t.c_str());
  {
    auto f = Anexo::Abrir(temporal, permisos);
    if (!f) return f.error();
    if (auto e = f->Escribir(datos); !e) {
      DeleteFileW(t.c_str());
      return e.error();
    }
  }
  // The block above has ended, so the temporary file's handle is closed before the move.
  if (!MoveFileExW(t.c_str(), r.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD e = GetLastError();
    DeleteFileW(t.c_str());
    return Error("escribir " + ruta + ": error " + std::to_string(e));
  }
  return {};
}

}  // namespace bv
