// Zip archives for the tests, written with libarchive so that any name (also one that
// climbs out of its folder) and any mode can be stored. Test threads only.
#pragma once

#include <string>
#include <vector>

namespace bv::prueba {

struct EntradaZip {
  std::string nombre;
  std::string datos;
  unsigned modo = 0644;
  bool carpeta = false;
};

// Writes the entries, in order, as a zip at ruta; stored (not compressed) when guardado, so
// that the tests can find and spoil an entry's bytes.
void escribirZip(const std::string& ruta, const std::vector<EntradaZip>& entradas,
                 bool guardado = false);

}  // namespace bv::prueba
