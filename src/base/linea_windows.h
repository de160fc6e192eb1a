// The command line of a Windows process, built so that the program's CommandLineToArgvW (or
// the C runtime) splits it back into exactly these arguments. Windows-only; pure.
#pragma once

#include <string>
#include <vector>

namespace bv {

std::wstring lineaDeOrdenes(const std::string& programa, const std::vector<std::string>& args);

}  // namespace bv
