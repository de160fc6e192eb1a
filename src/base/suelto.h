// Starting a program that lives on by itself: detached from us (own session, no terminal,
// standard streams on the null device), never waited for. Any thread.
#pragma once

#include <string>
#include <vector>

#include "base/resultado.h"

namespace bv {

// Starts programa with args (not counting the program itself). Returns once the program
// has started; an error when it could not be started (missing, not executable...).
Hecho lanzarSuelto(const std::string& programa, const std::vector<std::string>& args);

// The full path of an executable found through PATH (or nombre itself when it already
// names a path), or empty text.
std::string buscarPrograma(const std::string& nombre);

}  // namespace bv
