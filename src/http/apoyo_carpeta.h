// Test support for the http tests that serve files: a folder of the test's own (the one
// temporary-folder type, removed with all it holds) as a std::filesystem path, and a way to
// put a file in it. Header only: these tests also run under Wine. Test code only; one thread.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "base/apoyo_carpetas.h"
#include "base/rutas.h"

namespace bv::prueba {

struct CarpetaDeArchivos {
  CarpetaPrivada carpeta = carpetaTemporal();
  std::filesystem::path ruta = bv::ruta(carpeta.Ruta());

  // Creates or replaces nombre with datos; its path.
  std::string escribir(const std::string& nombre, const std::string& datos) const {
    std::ofstream(ruta / nombre, std::ios::binary | std::ios::trunc) << datos;
    return (ruta / nombre).string();
  }
};

}  // namespace bv::prueba
