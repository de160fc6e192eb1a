/*
 * Turns bytes into hexadecimal text through a digit table: 0xa7 looks up 10, then 7, giving "a7".
 */
#include "base/cripto.h"

namespace bv {

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string r;
  r.reserve(2 * bytes.size());
  for (const unsigned char b : bytes) {
    r.push_back(kHex[b >> 4]);
    r.push_back(kHex[b & 15]);
  }
  return r;
}

}  // namespace bv
