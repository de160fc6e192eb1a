// UTF-8 text to the UTF-16 wide strings of the Windows API and back, with the tolerant
// conversions of utf8.h (malformed input becomes U+FFFD). Windows-only; pure.
#pragma once

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace bv {

inline std::wstring ancho(std::string_view utf8) {
  const std::u16string w = utf16De(utf8);
  return std::wstring(w.begin(), w.end());
}

inline std::string estrecho(std::wstring_view w) {
  return utf8De(std::u16string(w.begin(), w.end()));
}

}  // namespace bv
