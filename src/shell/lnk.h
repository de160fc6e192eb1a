// Windows shell link files (".lnk"), written byte by byte: a link that locates its target by
// a local path only, in single-byte and UTF-16 forms, with a description, working folder,
// optional arguments and an icon. Pure function; the caller writes the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bv {

std::string accesoLnk(std::string_view destino, std::string_view carpeta,
                      std::string_view argumentos, std::string_view descripcion,
                      std::int32_t indiceIcono, std::string_view icono);

}  // namespace bv
