#include "backup/recorrido.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/diario.h"
#include "base/rutas.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

struct Entrada {
  std::string nombre;  // UTF-8, the last component only
  bool carpeta;
};

void recorrer(const fs::path& dir, const std::string& relativo, bool raiz,
              const std::function<void(const std::string&)>& visitar) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    // The starting folder may simply not exist (an application without "Privado"); any other
    // folder that cannot be read loses files, and someone should be able to find out.
    if (!(raiz && ec == std::errc::no_such_file_or_directory)) {
      Registrar("copia en la nube: no se puede leer la carpeta \"{}\" ({}); queda fuera de esta copia",
                relativo, ec.message());
    }
    return;
  }
  std::vector<Entrada> entradas;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code ec2;
    const fs::file_status st = it->symlink_status(ec2);
    entradas.push_back({textoRuta(it->path().filename()), !ec2 && fs::is_directory(st)});
  }
  if (ec) {
    Registrar("copia en la nube: no se puede leer entera la carpeta \"{}\" ({}); queda fuera lo que falte",
              relativo, ec.message());
  }
  // std::string compares char as unsigned: ascending byte order, as UTF-8 needs.
  std::sort(entradas.begin(), entradas.end(),
            [](const Entrada& a, const Entrada& b) { return a.nombre < b.nombre; });
  for (const Entrada& e : entradas) {
    const std::string nombre = relativo + "/" + e.nombre;
    if (e.carpeta) {
      if (!carpetaExcluida(e.nombre)) recorrer(dir / ruta(e.nombre), nombre, false, visitar);
    } else {
      visitar(nombre);
    }
  }
}

}  // namespace

bool carpetaExcluida(std::string_view nombre) { return nombre == "Tmp" || nombre == "Cache"; }

void recorrerCopia(const std::string& base, const std::string& carpeta,
                   const std::function<void(const std::string& nombre)>& visitar) {
  recorrer(ruta(base) / ruta(carpeta), carpeta, true, visitar);
}

}  // namespace bv
