#include "backup/recorrido.h"

#include "base/diario.h"
#include "base/disco.h"
#include "base/rutas.h"

namespace bv {
namespace {

void recorrer(const std::string& dir, const std::string& relativo, bool raiz,
              const std::function<void(const std::string&)>& visitar) {
  auto entradas = DiscoDelSistema().Listar(dir);
  if (!entradas) {
    // The starting folder may simply not exist (an application without "Privado"); any other
    // folder that cannot be read loses files, and someone should be able to find out.
    if (!(raiz && es(entradas.error(), NoExiste()))) {
      Registrar(
          "copia en la nube: no se puede leer la carpeta \"{}\" ({}); queda fuera de esta copia",
          relativo, entradas.error().Mensaje());
    }
    return;
  }
  for (const EntradaCarpeta& e : *entradas) {
    const std::string nombre = relativo + "/" + e.nombre;
    if (e.carpeta) {
      if (!carpetaExcluida(e.nombre)) recorrer(unirRuta(dir, e.nombre), nombre, false, visitar);
    } else {
      visitar(nombre);
    }
  }
}

}  // namespace

bool carpetaExcluida(std::string_view nombre) { return nombre == "Tmp" || nombre == "Cache"; }

void recorrerCopia(const std::string& base, const std::string& carpeta,
                   const std::function<void(const std::string& nombre)>& visitar) {
  recorrer(unirRuta(base, carpeta), carpeta, true, visitar);
}

}  // namespace bv
