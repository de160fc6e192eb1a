// What the program asks of the computer it runs on: the physical memory (for sizing what it
// may start, the PHP workers), the operating system's name and version and the free space
// of a disk (for the support report). Read-only lookups, any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/resultado.h"

namespace bv {

// Installed physical memory in MB; 0 when the system does not say.
std::uint64_t memoriaFisicaMB();

// The system as a person names it, with its version ("Debian GNU/Linux 12 (bookworm),
// Linux 6.1.0-28-amd64", "Windows 10.0.19045"); never empty.
std::string nombreDelSistema();

// Bytes free for this user on the disk that holds ruta.
Resultado<std::uint64_t> espacioLibre(const std::string& ruta);

}  // namespace bv
