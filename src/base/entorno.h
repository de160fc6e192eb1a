// The process environment, read as UTF-8. Reading is thread-safe as long as nothing in the
// process changes the environment concurrently (the program never does after start).
#pragma once

#include <string>
#include <vector>

namespace bv {

// The value of the variable, or empty text when it is unset.
std::string variable(const char* nombre);

// The whole environment as "NOMBRE=valor" entries, in the system's order.
std::vector<std::string> entornoDelProceso();

// Whether variable names are compared without regard to letter case (Windows).
bool nombresSinMayusculas();

}  // namespace bv
