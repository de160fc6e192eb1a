// The cloud backup timed on its own, one operation per run, so that bench/copia can set it
// beside tar -czf + sha256sum on the same tree and read each run's peak memory:
//
//   bv_backup_bench empaquetar APP COPIA ARCHIVO   pack COPIA/bd.sql, COPIA/ajustes.json and
//                                                 APP/MyFiles, APP/Privado into ARCHIVO
//   bv_backup_bench subir APP VOLCADO RAIZ N       N backups in a row to BV_NUBE, the dump a
//                                                 copy of VOLCADO, the settings "{}"
//
// Prints "segundos S", "rss_kb K" (the process's peak resident memory), "leidos_kb K" (bytes
// the process read from files) and, for subir, "subidas N".
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "backup/copia.h"
#include "backup/paquete.h"
#include "package/copiar.h"

namespace {

long deStatus(const char* archivo, const std::string& clave) {
  std::ifstream f(archivo);
  std::string linea;
  while (std::getline(f, linea)) {
    if (linea.rfind(clave, 0) == 0) return std::stol(linea.substr(clave.size()));
  }
  return -1;
}

int subidas = 0;

bv::Hecho ejecutar(int argc, char** argv) {
  const std::string que = argv[1];
  if (que == "empaquetar" && argc == 5) {
    auto r = bv::empaquetarCopia(argv[4], argv[3], argv[2]);
    if (!r) return r.error();
    std::printf("hash %s\nomitidos %d\n", r->hash.c_str(), r->omitidos);
    return {};
  }
  if (que == "subir" && argc == 6) {
    std::string hash;
    bv::DependenciasCopia d;
    d.app = argv[2];
    d.raiz = argv[4];
    const std::string volcado = argv[3];
    d.volcador = "mariadb-dump";
    d.credenciales = [] {
      return bv::Resultado<bv::OpcionCredenciales>(
          bv::OpcionCredenciales{"--no-defaults", nullptr});
    };
    d.anotarSubida = [&](const std::string& h, const std::string&) {
      hash = h;
      ++subidas;
    };
    d.pieza = [](const std::string& t) {
      std::fprintf(stderr, "Copia en la nube: %s\n", t.c_str());
    };
    d.phpScript = [](const std::string&, const std::string&) { return bv::Corrida{"{}", {}}; };
    d.ejecutar = [&](const bv::Orden& o) {
      return bv::Corrida{"", bv::copiarArchivo(volcado, o.archivoSalida, 0600)};
    };
    // The token: an account made by the bench script.
    const char* token = std::getenv("BV_BENCH_TOKEN");
    d.leerCuenta = [&, t = std::string(token ? token : "")] { return std::pair(t, hash); };
    for (int i = 0; i < std::stoi(argv[5]); ++i) {
      if (auto r = bv::subirCopia(d, false); !r) return r;
    }
    std::printf("subidas %d\n", subidas);
    return {};
  }
  return bv::Error("uso: empaquetar APP COPIA ARCHIVO | subir APP VOLCADO RAIZ N");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: %s empaquetar APP COPIA ARCHIVO | subir APP VOLCADO RAIZ N\n",
                 argv[0]);
    return 2;
  }
  const auto inicio = std::chrono::steady_clock::now();
  auto r = ejecutar(argc, argv);
  const std::chrono::duration<double> s = std::chrono::steady_clock::now() - inicio;
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().Mensaje().c_str());
    return 1;
  }
  std::printf("segundos %.4f\nrss_kb %ld\nleidos_kb %ld\n", s.count(),
              deStatus("/proc/self/status", "VmHWM:"), deStatus("/proc/self/io", "rchar: ") / 1024);
  return 0;
}
