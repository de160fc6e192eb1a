/*
 * Streams one file into another through the given Disco, a 64 KiB block at a time, until a read
 * returns 0 bytes. Then it syncs and closes, and the closing result is the answer.
 */
#include "package/copiar.h"

#include <vector>

namespace bv {

Hecho copiarArchivo(const std::string& origen, const std::string& destino, unsigned permisos, Disco& disco) {
  auto de = disco.Abrir(origen);
  if (!de) return de.error();
  auto a = disco.Crear(destino, (permisos & 0777) | 0200);
  if (!a) return a.error();
  std::vector<char> bloque(1 << 16);
  for (;;) {
    auto n = disco.Leer(*de, bloque.data(), bloque.size());
    if (!n) return n.error();
    if (*n == 0) break;
    if (auto r = disco.Escribir(*a, std::string_view(bloque.data(), *n)); !r) return r;
  }
  if (auto r = disco.Sincronizar(*a); !r) return r;
  return disco.Cerrar(*a);
}

}  // namespace bv
