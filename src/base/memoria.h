// The computer's physical memory, for sizing what the program may start (the PHP workers).
// Any thread.
#pragma once

#include <cstdint>

namespace bv {

// Installed physical memory in MB; 0 when the system does not say.
std::uint64_t memoriaFisicaMB();

}  // namespace bv
