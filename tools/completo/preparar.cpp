// A small program that prepares the package the way the local POS start does, from
// wherever it finds one (itself first), into the local root given as its argument, and
// prints "<package folder> <version>". The complete-version test appends a package to it.
#include <cstdio>

#include "package/preparar.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s RAIZ_LOCAL\n", argv[0]);
    return 2;
  }
  bv::OpcionesPaquete o;
  o.avance = [](const std::string& texto, bool anotar) {
    if (anotar) std::fprintf(stderr, "Programa: %s\n", texto.c_str());
  };
  auto r = bv::PrepararPaquete(argv[1], o);
  if (!r) {
    std::fprintf(stderr, "paquete: %s\n", r.error().Mensaje().c_str());
    return 1;
  }
  std::printf("%s %s\n", r->carpeta.c_str(), r->version.c_str());
  return 0;
}
