/*
 * Multiplies physical pages by page size in 64 bits, giving 0 if either query fails.
 */
#include <unistd.h>

#include "base/memoria.h"

namespace bv {

std::uint64_t memoriaFisicaMB() {
  const long paginas = ::sysconf(_SC_PHYS_PAGES);
  const long tamano = ::sysconf(_SC_PAGESIZE);
  if (paginas <= 0 || tamano <= 0) return 0;
  return static_cast<std::uint64_t>(paginas) * static_cast<std::uint64_t>(tamano) / (1024 * 1024);
}

}  // namespace bv
