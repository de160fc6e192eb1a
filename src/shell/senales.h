// Orderly stop on an interrupt or termination signal (local mode only); on Windows also at
// the end of the session (sign-out, shutdown), which a program without a console hears only
// through a window. `vigilarSenales` is called once, on the main thread; the first signal
// runs alParar and ends the process with status 0. Later signals are ignored.
#pragma once

#include <functional>

#include "base/resultado.h"

namespace bv {

Hecho vigilarSenales(std::function<void()> alParar);

}  // namespace bv
