// Running a program and waiting for it: no console or window of its own, standard streams on
// the null device, the same environment and folder as ours. Any thread; the caller blocks
// until the program ends.
#pragma once

#include <string>
#include <vector>

#include "base/resultado.h"

namespace bv {

// The program's exit status, or an error when it could not be started.
Resultado<int> ejecutarYEsperar(const std::string& programa, const std::vector<std::string>& args);

}  // namespace bv
