#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/carpetas.h"
#include "base/rutas.h"
#include "package/copiar.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// What the application writes for itself in its working copy.
constexpr std::array<std::string_view, 3> kPreservados = {"config.php", "MyFiles", "Dinamic"};

Error fallo(std::string_view que, const fs::path& p, const std::error_code& ec) {
  return Error(std::string(que) + " " + textoRuta(p) + ": " + ec.message());
}

// The names in a folder, sorted as bytes: directory order is whatever the disk keeps.
Resultado<std::vector<fs::path>> nombres(const fs::path& carpeta) {
  std::vector<fs::path> l;
  std::error_code ec;
  fs::directory_iterator it(carpeta, ec);
  if (ec) return fallo("leer", carpeta, ec);
  for (const fs::directory_iterator fin; it != fin; it.increment(ec)) {
    if (ec) break;
    l.push_back(it->path().filename());
  }
  if (ec) return fallo("leer", carpeta, ec);
  std::sort(l.begin(), l.end(), [](const fs::path& a, const fs::path& b) {
    return textoRuta(a) < textoRuta(b);
  });
  return l;
}

Hecho copiarCarpeta(const fs::path& origen, const fs::path& destino, bool raiz) {
  auto lista = nombres(origen);
  if (!lista) return lista.error();
  for (const fs::path& nombre : *lista) {
    if (raiz && std::find(kPreservados.begin(), kPreservados.end(), textoRuta(nombre)) != kPreservados.end()) {
      continue;
    }
    const fs::path de = origen / nombre;
    const fs::path a = destino / nombre;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(de, ec);
    if (ec) return fallo("leer", de, ec);
    if (fs::is_directory(st)) {
      if (auto r = crearCarpetas(textoRuta(a), 0755); !r) return r;
      if (auto r = copiarCarpeta(de, a, false); !r) return r;
      continue;
    }
    const fs::file_status real = fs::status(de, ec);
    const unsigned permisos = ec ? 0644u : static_cast<unsigned>(real.permissions()) & 0777u;
    if (auto r = copiarArchivo(textoRuta(de), textoRuta(a), permisos); !r) return r;
  }
  return {};
}

}  // namespace

Hecho copiarApp(const std::string& origen, const std::string& destino) {
  // An unreadable source is reported before anything is made at the destination.
  auto lista = nombres(ruta(origen));
  if (!lista) return lista.error();
  if (auto r = crearCarpetas(destino, 0755); !r) return r;
  return copiarCarpeta(ruta(origen), ruta(destino), true);
}

}  // namespace bv
