// Secrets and tokens from the system's secure random source. Any thread.
#pragma once

#include <string>

namespace bv {

// n random bytes as 2n lower-case hexadecimal characters.
std::string aleatorio(size_t n);

}  // namespace bv
