// The handler only writes one byte into a pipe (all a handler may safely do); the signal
// task reads it. The pipe is the "queue that holds one signal": the task needs just the first.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "shell/senales.h"

namespace bv {
namespace {

int g_aviso = -1;  // write end, set once before the handler is installed

extern "C" void alRecibirSenal(int) {
  const int guardado = errno;
  const char c = 1;
  (void)!::write(g_aviso, &c, 1);
  errno = guardado;
}

}  // namespace

Hecho vigilarSenales(std::function<void()> alParar) {
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) {
    return Error("no se pueden recibir señales: " + std::generic_category().message(errno));
  }
  // A burst of signals must never block the handler.
  ::fcntl(tubo[1], F_SETFL, O_NONBLOCK);
  g_aviso = tubo[1];
  struct sigaction sa {};
  sa.sa_handler = alRecibirSenal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  std::thread([lectura = tubo[0], alParar = std::move(alParar)] {
    char c;
    while (::read(lectura, &c, 1) < 0 && errno == EINTR) {
    }
    if (alParar) alParar();
    // Other threads are still running: skip static destructors.
    std::_Exit(0);
  }).detach();
  return {};
}

}  // namespace bv
