// Windows: "/" becomes "\", and a name that names a drive or a root of its own (a ":" or a
// leading "\") is refused before it can replace the folder in the join.
#include <algorithm>
#include <filesystem>

#include "base/rutas.h"
#include "package/entrada.h"

namespace bv {

std::optional<std::string> rutaDeEntrada(std::string_view carpeta, std::string_view nombre) {
  std::string n(nombre);
  std::replace(n.begin(), n.end(), '/', '\\');
  if (n.starts_with('\\') || n.find(':') != std::string::npos) return std::nullopt;
  std::string prefijo = textoRuta(ruta(carpeta).lexically_normal());
  if (!prefijo.ends_with('\\')) prefijo += '\\';
  const std::string unido = textoRuta(ruta(prefijo + n).lexically_normal());
  std::string_view resto(unido);
  if (resto.size() <= prefijo.size()) return std::nullopt;
  // Folder names compare without regard to case on Windows, so the prefix does too.
  const auto igual = [](char a, char b) {
    const auto bajo = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return bajo(a) == bajo(b);
  };
  if (!std::equal(prefijo.begin(), prefijo.end(), unido.begin(), igual)) return std::nullopt;
  std::string r = unido;
  while (r.size() > prefijo.size() && r.ends_with('\\')) r.pop_back();
  if (r.size() <= prefijo.size()) return std::nullopt;
  return r;
}

}  // namespace bv
