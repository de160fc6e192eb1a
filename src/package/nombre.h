// The package's file name for this platform, the one name used for the download, the copy in
// the local root and the copy the self-installation carries along: a program only ever
// fetches the package whose programs it can run. Pure; any thread.
#pragma once

#include <string>

namespace bv {

// "brevanto-local-windows.zip" on Windows, "brevanto-local-linux.zip" on Linux.
std::string nombrePaquete();

// "windows" or "linux": the system the update manifest names this program's builds by.
std::string sistemaDeProgramas();

}  // namespace bv
