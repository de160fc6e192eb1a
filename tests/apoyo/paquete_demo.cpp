/*
 * Finds the demo zip from the environment: BV_PAQUETE_DEMO=/x/demo leads to the first .zip listed
 * in /x/zip.
 */
#include "apoyo/paquete_demo.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace bv::prueba {

std::string zipDemo() {
  namespace fs = std::filesystem;
  const char* p = std::getenv("BV_PAQUETE_DEMO");
  if (p == nullptr) return "";
  const fs::path carpeta = fs::path(p).parent_path() / "zip";
  std::error_code ec;
  // A missing folder sets ec and ends the loop without throwing.
  for (fs::directory_iterator i(carpeta, ec), fin; !ec && i != fin; i.increment(ec)) {
    if (i->path().extension() == ".zip") return i->path().string();
  }
  return "";
}

}  // namespace bv::prueba
