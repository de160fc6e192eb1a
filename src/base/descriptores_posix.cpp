/*
 * Raises the process's soft RLIMIT_NOFILE when it is too low and reports the limit left in force.
 */
#include <sys/resource.h>

#include <algorithm>

#include "base/descriptores.h"

namespace bv {

std::uint64_t ampliarDescriptores(std::uint64_t necesarios) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < necesarios) {
    rlimit nuevo = lim;
    // With 1,024 soft, 4,096 hard and 10,000 asked for, this gives 4,096; if setrlimit refuses,
    // lim still holds 1,024.
    nuevo.rlim_cur = lim.rlim_max == RLIM_INFINITY
                         ? static_cast<rlim_t>(necesarios)
                         : std::min<rlim_t>(lim.rlim_max, static_cast<rlim_t>(necesarios));
    if (::setrlimit(RLIMIT_NOFILE, &nuevo) == 0) lim = nuevo;
  }
  return lim.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(lim.rlim_cur);
}

}  // namespace bv
