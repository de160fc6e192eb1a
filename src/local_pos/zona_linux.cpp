#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/texto.h"
#include "local_pos/zona.h"

namespace bv {

std::string zonaDelSistema() {
  // The zone the computer's own programs see first.
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string_view v(tz);
    if (v.starts_with(':')) v.remove_prefix(1);
    if (v.starts_with('/')) return zonaDeEnlace(v);
    return std::string(v);
  }
  std::error_code ec;
  const auto destino = std::filesystem::read_symlink("/etc/localtime", ec);
  if (!ec) return zonaDeEnlace(destino.string());
  // Systems that copy the zone file instead of linking it name it here.
  std::ifstream f("/etc/timezone");
  std::string linea;
  if (f && std::getline(f, linea)) return std::string(recortarEspacios(linea));
  return {};
}

}  // namespace bv
