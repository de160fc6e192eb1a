// The child of the end-of-session test: watches for the end of the session as local mode
// does, with a stop that only logs its two steps in order, and says when it is watching.
#include <windows.h>

#include <cstdio>

#include "base/diario.h"
#include "shell/senales.h"

int main() {
  auto r = bv::vigilarSenales([] {
    bv::Registrar("parando los procesos de PHP");
    Sleep(300);
    bv::Registrar("parando la base de datos");
  });
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().Mensaje().c_str());
    return 1;
  }
  std::printf("vigilando\n");
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
