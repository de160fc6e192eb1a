// The program file: its platform name and the path of the one that is running.
// Pure or read-only; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

// The file name of a program for this platform: nombre + ".exe" on Windows, nombre elsewhere.
std::string ejecutable(std::string_view nombre);

// The absolute path of the running executable.
Resultado<std::string> rutaDelPrograma();

}  // namespace bv
