// The machine identifier on Windows: MachineGuid of HKLM\SOFTWARE\Microsoft\Cryptography,
// read through the 64-bit view of the registry even from a 32-bit process; the host name
// when it cannot be read. advapi32 is loaded by name at first use.
#include <windows.h>

#include "base/ancho_windows.h"
#include "cloud/nube.h"

namespace bv {
namespace {

using RegOpenKeyExWFn = LONG(WINAPI*)(HKEY, const wchar_t*, DWORD, REGSAM, HKEY*);
using RegQueryValueExWFn = LONG(WINAPI*)(HKEY, const wchar_t*, DWORD*, DWORD*, BYTE*, DWORD*);
using RegCloseKeyFn = LONG(WINAPI*)(HKEY);

template <typename F>
F funcion(HMODULE m, const char* nombre) {
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, nombre))) : nullptr;
}

}  // namespace

std::string nombreEquipo() {
  wchar_t nombre[256] = {0};
  DWORD largo = 256;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, nombre, &largo)) return {};
  return estrecho(std::wstring_view(nombre, largo));
}

std::string idMaquina() {
  static const HMODULE advapi = LoadLibraryW(L"advapi32.dll");
  const auto abrir = funcion<RegOpenKeyExWFn>(advapi, "RegOpenKeyExW");
  const auto leer = funcion<RegQueryValueExWFn>(advapi, "RegQueryValueExW");
  const auto cerrar = funcion<RegCloseKeyFn>(advapi, "RegCloseKey");
  if (abrir == nullptr || leer == nullptr || cerrar == nullptr) return nombreEquipo();
  HKEY clave = nullptr;
  // KEY_READ | KEY_WOW64_64KEY
  if (abrir(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, 0x20119, &clave) != 0) {
    return nombreEquipo();
  }
  wchar_t valor[128] = {0};
  DWORD tamano = sizeof valor;
  const LONG r =
      leer(clave, L"MachineGuid", nullptr, nullptr, reinterpret_cast<BYTE*>(valor), &tamano);
  cerrar(clave);
  if (r != 0) return nombreEquipo();
  // A value that fills the buffer without a terminator ends at the buffer.
  size_t n = 0;
  while (n < 128 && valor[n] != 0) ++n;
  return estrecho(std::wstring_view(valor, n));
}

}  // namespace bv
