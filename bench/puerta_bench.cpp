// The local POS's front door on its own, for bench/puerta to set beside nginx and a PHP
// built-in server hit directly:
//
//   bv_puerta_bench APP PUERTO TRABAJADORES
//
// serves APP (static assets from disk, the rest through TRABAJADORES PHP workers running
// APP/local/router.php) on PUERTO as an installed POS would, prints "listo" once serving and
// stops everything (workers included) on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <pthread.h>

#include "base/escucha.h"
#include "local_pos/local_php.h"
#include "local_pos/puerta.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: %s APP PUERTO TRABAJADORES\n", argv[0]);
    return 2;
  }
  // Blocked before any thread starts, so only the wait below receives them.
  sigset_t senales;
  sigemptyset(&senales);
  sigaddset(&senales, SIGINT);
  sigaddset(&senales, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &senales, nullptr);

  const std::string app = argv[1];
  bv::Pool pool(std::stoi(argv[3]), "php", "/nonexistent/php.ini", app, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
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
  bv::ArchivoDirecto archivos = bv::archivosDePuerta(puerta);
  bv::ServidorHttp servidor(std::move(*escucha), bv::manejadorDePuerta(std::move(puerta)), {}, std::move(archivos));
  std::thread hilo([&] { servidor.Servir(); });
  std::printf("listo\n");
  std::fflush(stdout);
  int s = 0;
  sigwait(&senales, &s);
  servidor.Parar();
  hilo.join();
  pool.Parar();
  return 0;
}
