// A child for the power-cut tests: performs one of the program's real writes through the
// program's own functions, so that the test can kill it with SIGKILL at any moment.
//
//   bv_fault_writer config|local|configphp CARPETA A|B   writes the two versions of escritura.h
//       (for config.php, two companies' names) in turn, the one named first, until killed.
//   bv_fault_writer ejecutable ORIGEN                installs ORIGEN as the program, in a loop.
//   bv_fault_writer paquete ZIP RAIZ                 prepares the package once (unpacks it).
//
// Exit status 0 when done, 1 on a failed write (its message on standard error), 2 on bad use.
#include <cstdio>
#include <string>

#include "escritura.h"
#include "local_pos/local.h"
#include "local_pos/ajustes.h"
#include "package/preparar.h"
#include "print_agent/archivo.h"
#include "print_agent/bucle.h"
#include "print_agent/cliente.h"
#include "print_agent/config.h"
#include "shell/instalar.h"

namespace {

int fallo(const bv::Error& e) {
  std::fprintf(stderr, "%s\n", e.Mensaje().c_str());
  return 1;
}

int primera = 0;

template <typename Escribir>
int enBucle(Escribir escribir) {
  for (int v = primera;; v ^= 1) {
    if (auto r = escribir(v); !r) return fallo(r.error());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string modo = argv[1];
  const std::string carpeta = argv[2];
  primera = argc > 3 && std::string(argv[3]) == "B" ? 1 : 0;
  if (modo == "config") {
    return enBucle([&](int v) {
      return bv::GuardarConfig(carpeta + "/config.json", bv::prueba::kUrlEscrita, bv::prueba::relleno(v));
    });
  }
  if (modo == "local") {
    return enBucle([&](int v) { return bv::guardarCfg(carpeta + "/local.json", bv::prueba::cfgEscrita(v)); });
  }
  if (modo == "configphp") {
    bv::Archivo impresora(carpeta + "/tickets.bin", 80);
    bv::Bucle bucle(std::make_unique<bv::Cliente>(bv::Config{}, "v"), impresora, bv::RelojReal());
    auto local = bv::NuevoLocal(carpeta + "/local", bucle);
    if (!local) return fallo(local.error());
    const bv::ConfigPHP a = (*local)->aplicacion().configBase(bv::prueba::relleno(0));
    const bv::ConfigPHP b = (*local)->aplicacion().configBase(bv::prueba::relleno(1));
    return enBucle([&](int v) { return (*local)->aplicacion().escribirConfig(v == 0 ? a : b); });
  }
  if (modo == "ejecutable") {
    return enBucle([&](int) { return bv::instalar(carpeta, false); });
  }
  if (modo == "paquete" && argc == 4) {
    bv::OpcionesPaquete o;
    o.programa = argv[2];
    o.base = "http://127.0.0.1:9/";  // nothing there: the package given is the one used
    auto r = bv::PrepararPaquete(argv[3], o);
    return r ? 0 : fallo(r.error());
  }
  return 2;
}
