/*
 * Reduces both paths to absolute, normalised text and compares that without case; the files need
 * not exist, and links are not resolved.
 */
#include "shell/misma_ruta.h"

#include <filesystem>
#include <system_error>

#include "base/plegado.h"
#include "base/rutas.h"

namespace bv {
namespace {

std::string absoluta(std::string_view r) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(ruta(r), ec);
  // Without a current folder to start from, the path is compared as given.
  if (ec) p = ruta(r);
  p = p.lexically_normal();
  // "C:/x/" and "C:/x" are the same folder.
  if (p.has_filename() == false && p.has_relative_path()) p = p.parent_path();
  return textoRuta(p);
}

}  // namespace

bool mismaRuta(std::string_view a, std::string_view b) {
  return igualesSinMayusculas(absoluta(a), absoluta(b));
}

}  // namespace bv
