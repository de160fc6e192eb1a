// The program's entry point. The build compiles this file once per executable, with the
// mode and the version string fixed at build time.
#include <exception>
#include <string>
#include <vector>

#include "base/diario.h"
#include "shell/arranque.h"

#ifndef BV_MODO_COMPILADO
#error "BV_MODO_COMPILADO must be defined by the build"
#endif
#ifndef BV_VERSION
#error "BV_VERSION must be defined by the build"
#endif

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return bv::arrancar({BV_MODO_COMPILADO, BV_VERSION}, args);
  } catch (const std::exception& e) {
    // Nothing should reach here; if something does, leave a trace instead of a silent abort.
    bv::Registrar("error inesperado: {}", e.what());
    return 1;
  }
}
