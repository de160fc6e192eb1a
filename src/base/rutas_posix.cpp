// On POSIX a path is a byte string: keep the bytes as they are, even when not UTF-8.
#include "base/rutas.h"

namespace bv {

std::filesystem::path ruta(std::string_view utf8) {
  return std::filesystem::path(std::string(utf8));
}

std::string textoRuta(const std::filesystem::path& p) { return p.native(); }

}  // namespace bv
