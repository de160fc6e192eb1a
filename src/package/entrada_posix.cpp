// POSIX: "/" is the only separator; a backslash is an ordinary character of a name.
#include <filesystem>

#include "package/entrada.h"

namespace bv {

std::optional<std::string> rutaDeEntrada(std::string_view carpeta, std::string_view nombre) {
  const std::filesystem::path base = std::filesystem::path(std::string(carpeta)).lexically_normal();
  std::string prefijo = base.native();
  if (!prefijo.ends_with('/')) prefijo += '/';
  // Joined as text: an absolute name then shows as a step inside the folder would not.
  if (nombre.starts_with('/')) return std::nullopt;
  const std::string unido =
      std::filesystem::path(prefijo + std::string(nombre)).lexically_normal().native();
  std::string_view resto(unido);
  if (!resto.starts_with(prefijo)) return std::nullopt;
  resto.remove_prefix(prefijo.size());
  if (resto.empty() || resto == "/") return std::nullopt;
  // A trailing "/" (a folder entry) is not part of the name on disk.
  std::string r = unido;
  while (r.size() > prefijo.size() && r.ends_with('/')) r.pop_back();
  return r;
}

}  // namespace bv
