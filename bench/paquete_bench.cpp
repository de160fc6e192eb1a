// The package code timed on its own, one operation per run, so that bench/paquete can set
// it beside curl + sha256sum and bsdtar on the same files and read each run's peak memory:
//
//   bv_package_bench descargar BASE DESTINO    download + verify (like the local start)
//   bv_package_bench extraer ZIP CARPETA       unpack
//   bv_package_bench preparar RAIZ             PrepararPaquete (already unpacked: open + version)
//
// Prints "segundos S" and "rss_kb K" (the process's peak resident memory).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "package/descargar.h"
#include "package/preparar.h"
#include "package/zip.h"

namespace {

long picoRssKb() {
  std::ifstream f("/proc/self/status");
  std::string linea;
  while (std::getline(f, linea)) {
    if (linea.rfind("VmHWM:", 0) == 0) return std::stol(linea.substr(6));
  }
  return -1;
}

bv::Hecho ejecutar(const std::string& que, const std::string& a, const std::string& b) {
  if (que == "descargar") {
    bv::Descarga d;
    d.base = a;
    return bv::descargar(b, d);
  }
  if (que == "extraer") {
    auto zip = bv::Zip::Abrir(a);
    if (!zip) return zip.error();
    return bv::extraer(**zip, b);
  }
  if (que == "preparar") {
    bv::OpcionesPaquete o;
    o.programa = "";
    o.base = "http://127.0.0.1:1/";
    auto r = bv::PrepararPaquete(a, o);
    if (!r) return r.error();
    return {};
  }
  return bv::Error("operación desconocida: " + que);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "uso: %s descargar BASE DESTINO | extraer ZIP CARPETA | preparar RAIZ\n",
                 argv[0]);
    return 2;
  }
  const auto inicio = std::chrono::steady_clock::now();
  auto r = ejecutar(argv[1], argv[2], argc > 3 ? argv[3] : "");
  const std::chrono::duration<double> s = std::chrono::steady_clock::now() - inicio;
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().Mensaje().c_str());
    return 1;
  }
  std::printf("segundos %.4f\nrss_kb %ld\n", s.count(), picoRssKb());
  return 0;
}
