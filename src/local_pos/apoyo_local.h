// Test support: a `Local` on a temporary folder with a print loop that goes nowhere, and the
// demo package's folder (built by the ctest fixture) and database server for the tests of
// real components.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "apoyo/temporal.h"
#include "base/rutas.h"
#include "local_pos/arranque.h"
#include "local_pos/local.h"
#include "local_pos/mariadb.h"
#include "local_pos/red.h"
#include "print_agent/archivo.h"
#include "print_agent/bucle.h"
#include "print_agent/cliente.h"

namespace bv::prueba {

struct BucleMudo {
  CarpetaPrivada dir = carpetaTemporal();
  Archivo impresora{dir / "tickets.bin", 80};
  Bucle bucle{std::make_unique<Cliente>(Config{}, "v"), impresora, RelojReal()};
};

// The unpacked demo package, or empty text when the fixture did not run.
inline std::string paqueteDemo() {
  const char* p = std::getenv("BV_PAQUETE_DEMO");
  return p ? std::string(p) : std::string();
}

// Real free ports, in a range of this test process's own: tests run side by side, and two
// pools scanning the same range at once could pick the same free port.
inline int puertoDePrueba(int desde) {
  return bv::puertoLibre(desde + 21000 + static_cast<int>(::getpid() % 1000) * 20);
}

// The demo package's database server for local's folder, started, with the application's
// database and user made as the start makes them.
inline Resultado<std::unique_ptr<Maria>> mariaDeDemo(Local& local) {
  const LocalCfg& cfg = local.ajustes().inicial();
  auto m = std::make_unique<Maria>(
      paqueteDemo() + "/mariadb", unirRuta(unirRuta(local.aplicacion().raiz(), "datos"), "mariadb"),
      cfg.PuertoBD, cfg.ClaveRoot);
  if (auto r = m->Iniciar(); !r) return r.error();
  if (auto r = m->SQL(sentenciasDeLaBase(cfg.ClaveBD)); !r) return r.error();
  return m;
}

}  // namespace bv::prueba
