// Orderly stop on an interrupt or termination signal (local mode only). `vigilarSenales`
// is called once, on the main thread; the signal task it starts waits for the first signal,
// runs alParar and ends the process with status 0. Later signals are ignored.
#pragma once

#include <functional>

#include "base/resultado.h"

namespace bv {

Hecho vigilarSenales(std::function<void()> alParar);

}  // namespace bv
