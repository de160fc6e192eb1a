/*
 * Asks Windows for total physical memory and converts bytes to whole MB.
 */
#include <windows.h>

#include "base/memoria.h"

namespace bv {

std::uint64_t memoriaFisicaMB() {
  MEMORYSTATUSEX estado{};
  // The call fails unless the size is set first.
  estado.dwLength = sizeof estado;
  if (!GlobalMemoryStatusEx(&estado)) return 0;
  return estado.ullTotalPhys / (1024 * 1024);
}

}  // namespace bv
