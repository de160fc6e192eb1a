// The process's limit on open descriptors. Linux starts programs with a soft limit of 1,024
// and a far higher hard one; a server that promises thousands of connections raises its
// own soft limit towards what it needs. Windows has no such limit for sockets. Any thread,
// normally once at a server's start.
#pragma once

#include <cstdint>

namespace bv {

// Raises the soft limit to at least necesarios (never beyond the hard limit, never
// lowering it). Returns the soft limit in force afterwards (UINT64_MAX: no limit).
std::uint64_t ampliarDescriptores(std::uint64_t necesarios);

}  // namespace bv
