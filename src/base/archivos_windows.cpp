#include <windows.h>

#include <atomic>

#include "base/anexo.h"
#include "base/archivos.h"
#include "base/utf8.h"

namespace bv {

Hecho escribirArchivoAtomico(const std::string& ruta, std::string_view datos, unsigned permisos) {
  static std::atomic<unsigned> contador{0};
  const std::string temporal = ruta + ".nuevo-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(contador++);
  const std::u16string t16 = utf16De(temporal), r16 = utf16De(ruta);
  const std::wstring t(t16.begin(), t16.end()), r(r16.begin(), r16.end());
  DeleteFileW(t.c_str());
  {
    auto f = Anexo::Abrir(temporal, permisos);
    if (!f) return f.error();
    if (auto e = f->Escribir(datos); !e) {
      DeleteFileW(t.c_str());
      return e.error();
    }
  }
  if (!MoveFileExW(t.c_str(), r.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD e = GetLastError();
    DeleteFileW(t.c_str());
    return Error("escribir " + ruta + ": error " + std::to_string(e));
  }
  return {};
}

}  // namespace bv
