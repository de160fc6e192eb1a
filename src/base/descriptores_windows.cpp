#include <cstdint>

#include "base/descriptores.h"

namespace bv {

// Sockets are handles, not C runtime descriptors: nothing to raise.
std::uint64_t ampliarDescriptores(std::uint64_t) { return UINT64_MAX; }

}  // namespace bv
