// The system's text for a Windows error code, as UTF-8 without the trailing line end.
// Windows-only; any thread.
#pragma once

#include <string>

namespace bv {

std::string mensajeDelSistema(unsigned long codigo);

}  // namespace bv
