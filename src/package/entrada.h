// Where an archive entry lands when unpacked into a folder, or that it must not be unpacked:
// the name, with "/" as the separator, is joined to the folder and cleaned of "." and ".."
// steps, and the result must lie strictly inside the folder. Absolute names, parent steps
// that climb out, an empty name and "/" all fail; on Windows also names with a drive (any
// ":") or a leading "\". Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv {

// The destination path (UTF-8), or nullopt when the entry would land outside carpeta.
std::optional<std::string> rutaDeEntrada(std::string_view carpeta, std::string_view nombre);

}  // namespace bv
