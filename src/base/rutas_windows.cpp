// Windows paths are UTF-16; convert at the edge with our own tolerant conversion so that a
// malformed name never throws.
#include "base/ancho_windows.h"
#include "base/rutas.h"

namespace bv {

std::filesystem::path ruta(std::string_view utf8) { return std::filesystem::path(ancho(utf8)); }

std::string textoRuta(const std::filesystem::path& p) { return estrecho(p.native()); }

}  // namespace bv
