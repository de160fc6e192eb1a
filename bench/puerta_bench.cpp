// The local POS's front door on its own, for bench/puerta to set beside nginx and a PHP
// built-in server hit directly:
//
//   bv_front_door_bench APP PUERTO TRABAJADORES [PHP INI [VARIABLE...]]
//
// serves APP (static assets from disk, the rest through TRABAJADORES PHP workers running
// APP/local/router.php, with Debian's php or the given one and its ini, the workers getting
// the named variables of this program's environment: keys stay off command lines) on
// PUERTO as an installed POS would, prints "listo" once serving and stops everything
// (workers included) on SIGINT or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "base/escucha.h"
#include "local_pos/pool.h"
#include "local_pos/puerta.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc == 5) {
    std::fprintf(stderr, "uso: %s APP PUERTO TRABAJADORES [PHP INI [VARIABLE...]]\n", argv[0]);
    return 2;
  }
  // Blocked before any thread starts, so only the wait below receives them.
  sigset_t senales;
  sigemptyset(&senales);
  sigaddset(&senales, SIGINT);
  sigaddset(&senales, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &senales, nullptr);

  const std::string app = argv[1];
  std::vector<std::string> entorno = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  for (int i = 6; i < argc; ++i) {
    const char* valor = std::getenv(argv[i]);
    entorno.push_back(std::string(argv[i]) + "=" + (valor ? valor : ""));
  }
  bv::Pool pool(std::stoi(argv[3]), argc > 5 ? argv[4] : "php", argc > 5 ? argv[5] : "/nonexistent/php.ini", app,
                entorno);
  pool.Iniciar();
  auto escucha = bv::Escucha::Abrir("0.0.0.0", argv[2]);
  if (!escucha) {
    std::fprintf(stderr, "%s\n", escucha.error().Mensaje().c_str());
    return 1;
  }
  bv::Puerta puerta;
  puerta.app = app;
  puerta.instalado = [] { return true; };
  puerta.pool = &pool;
  auto servidor = bv::servidorDePuerta(std::move(*escucha), std::move(puerta));
  std::thread hilo([&] { servidor->Servir(); });
  std::printf("listo\n");
  std::fflush(stdout);
  int s = 0;
  sigwait(&senales, &s);
  servidor->Parar();
  hilo.join();
  pool.Parar();
  return 0;
}
