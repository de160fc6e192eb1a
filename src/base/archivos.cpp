/*
 * Reads a whole file into a string as raw bytes, with no newline translation; an empty file gives
 * an empty string, not an error.
 */
#include "base/archivos.h"

#include <fstream>
#include <iterator>

#include "base/rutas.h"

namespace bv {

Resultado<std::string> leerArchivo(const std::string& r) {
  std::ifstream f(ruta(r), std::ios::binary);
  if (!f) return Error("no se puede leer " + r);
  std::string datos((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return Error("no se puede leer " + r);
  return datos;
}

}  // namespace bv
