// Start-up registration on Windows: a shell link in the Startup folder, and the removal of
// the old Run value of this mode. advapi32 is loaded by name at first use.
#include <windows.h>

#include "base/disco.h"
#include "base/rutas.h"
#include "shell/instalar.h"
#include "shell/lnk.h"

namespace bv {
namespace {

using RegCreateKeyExWFn = LONG(WINAPI*)(HKEY, const wchar_t*, DWORD, wchar_t*, DWORD, REGSAM,
                                        SECURITY_ATTRIBUTES*, HKEY*, DWORD*);
using RegDeleteValueWFn = LONG(WINAPI*)(HKEY, const wchar_t*);
using RegCloseKeyFn = LONG(WINAPI*)(HKEY);

template <typename F>
F funcion(HMODULE m, const char* nombre) {
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, nombre))) : nullptr;
}

}  // namespace

void borrarRun(bool local) {
  static const HMODULE advapi = LoadLibraryW(L"advapi32.dll");
  const auto crear = funcion<RegCreateKeyExWFn>(advapi, "RegCreateKeyExW");
  const auto borrar = funcion<RegDeleteValueWFn>(advapi, "RegDeleteValueW");
  const auto cerrar = funcion<RegCloseKeyFn>(advapi, "RegCloseKey");
  if (crear == nullptr || borrar == nullptr || cerrar == nullptr) return;
  HKEY clave = nullptr;
  if (crear(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
            KEY_SET_VALUE, nullptr, &clave, nullptr) != 0) {
    return;
  }
  borrar(clave, local ? L"BrevantoLocal" : L"BrevantoImpresion");
  cerrar(clave);
}

namespace detalle {

Hecho escribirAcceso(const std::string& carpeta, const Acceso& a) {
  const std::string bytes =
      accesoLnk(a.destino, a.carpeta, a.argumentos, a.descripcion, 0, a.icono);
  return ReemplazarArchivo(unirRuta(carpeta, a.nombre + ".lnk"), bytes, 0644);
}

}  // namespace detalle
}  // namespace bv
