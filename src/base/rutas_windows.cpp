// Windows paths are UTF-16; convert at the edge with our own tolerant conversion so that a
// malformed name never throws.
#include "base/rutas.h"
#include "base/utf8.h"

namespace bv {

std::filesystem::path ruta(std::string_view utf8) {
  const std::u16string w = utf16De(utf8);
  return std::filesystem::path(std::wstring(w.begin(), w.end()));
}

std::string textoRuta(const std::filesystem::path& p) {
  const std::wstring& w = p.native();
  return utf8De(std::u16string(w.begin(), w.end()));
}

}  // namespace bv
