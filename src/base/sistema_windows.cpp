#include <windows.h>

#include <fmt/format.h>

#include "base/ancho_windows.h"
#include "base/fichero.h"
#include "base/sistema.h"

namespace bv {

std::uint64_t memoriaFisicaMB() {
  MEMORYSTATUSEX estado{};
  // The call fails unless the structure's size is filled in beforehand.
  estado.dwLength = sizeof estado;
  if (!GlobalMemoryStatusEx(&estado)) return 0;
  return estado.ullTotalPhys / (1024 * 1024);
}

std::string nombreDelSistema() {
  // GetVersionEx answers what the program's manifest declares, not what runs; ntdll's
  // RtlGetVersion tells the truth and is there on every Windows.
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto pedir = ntdll != nullptr ? reinterpret_cast<RtlGetVersion>(reinterpret_cast<void*>(
                                      GetProcAddress(ntdll, "RtlGetVersion")))
                                : nullptr;
  if (pedir == nullptr || pedir(&v) != 0) return "Windows";
  return fmt::format("Windows {}.{}.{}", v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber);
}

Resultado<std::uint64_t> espacioLibre(const std::string& ruta) {
  ULARGE_INTEGER libres{};
  // This first figure respects the user's disk quota; the free space of the whole disk is the last
  // parameter, not asked for here.
  if (!GetDiskFreeSpaceExW(ancho(ruta).c_str(), &libres, nullptr, nullptr)) {
    return ErrorDeArchivo("espacio libre", ruta, GetLastError());
  }
  return static_cast<std::uint64_t>(libres.QuadPart);
}

}  // namespace bv
