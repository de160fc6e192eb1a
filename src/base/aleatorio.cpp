#include "base/aleatorio.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <vector>

namespace bv {

std::string aleatorio(size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::vector<unsigned char> bytes(n);
  if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) {
    // Without a secure source no token or password can be made safely: better to stop than
    // to hand out a guessable one.
    std::abort();
  }
  std::string r;
  r.reserve(2 * n);
  for (const unsigned char b : bytes) {
    r.push_back(kHex[b >> 4]);
    r.push_back(kHex[b & 15]);
  }
  return r;
}

}  // namespace bv
