/*
 * Recreates the source tree at the destination, depth first, carrying on into folders that already
 * exist there. Nothing here sorts: the order of the copy is the order in which the file layer
 * lists each folder. The first failure passes up through every level of the recursion and ends the
 * copy.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "base/carpetas.h"
#include "base/rutas.h"
#include "package/copiar.h"

namespace bv {
namespace {

// What the application writes for itself in its working copy.
constexpr std::array<std::string_view, 3> kPreservados = {"config.php", "MyFiles", "Dinamic"};

Hecho copiarCarpeta(const std::vector<EntradaCarpeta>& lista, const std::string& origen,
                    const std::string& destino, bool raiz, Disco& disco) {
  for (const EntradaCarpeta& e : lista) {
    // Only the first call has raiz set, so "config.php" is skipped at the top while
    // "Core/lib/config.php" is copied.
    if (raiz && std::find(kPreservados.begin(), kPreservados.end(), e.nombre) != kPreservados.end())
      continue;
    const std::string de = unirRuta(origen, e.nombre);
    const std::string a = unirRuta(destino, e.nombre);
    if (e.carpeta) {
      // Listed before its counterpart is made, so an unreadable folder leaves no new empty one
      // behind.
      auto dentro = disco.Listar(de);
      if (!dentro) return dentro.error();
      if (auto r = crearCarpetas(a, 0755, disco); !r) return r;
      if (auto r = copiarCarpeta(*dentro, de, a, false, disco); !r) return r;
      continue;
    }
    if (auto r = copiarArchivo(de, a, e.permisos, disco); !r) return r;
  }
  return {};
}

}  // namespace

Hecho copiarApp(const std::string& origen, const std::string& destino, Disco& disco) {
  // An unreadable source is reported before anything is made at the destination.
  auto lista = disco.Listar(origen);
  if (!lista) return lista.error();
  if (auto r = crearCarpetas(destino, 0755, disco); !r) return r;
  return copiarCarpeta(*lista, origen, destino, true, disco);
}

}  // namespace bv
