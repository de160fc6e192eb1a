// The answer to a request for a file from disk, as a web server serves static assets:
// content type from the extension or the first bytes, Last-Modified and If-Modified-Since
// (304), one byte range (206, or 416 when it cannot be met). Decided from the request and
// the open file's facts alone; the server sends it (HEAD without body) straight from the
// I/O threads, the file's bytes never read whole.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "http/servidor.h"

namespace bv {

struct PlanArchivo {
  CabecerasSalientes cabeceras;  // status and headers, Content-Length included
  std::uint64_t desde = 0;       // the file's bytes sent: [desde, desde + longitud)
  std::uint64_t longitud = 0;
  std::string texto;  // the body instead of the file's bytes (416)
};

// `nombre` gives the type by extension; `tipo` is the caller's when the extension did not
// (from the file's first bytes). `ahora` is the wall clock's present, in seconds, against
// which a validator from the future is refused.
PlanArchivo planArchivo(const CabecerasEntrantes& p, std::string_view tipo, std::uint64_t tamano,
                        std::time_t modificado, std::time_t ahora);

}  // namespace bv
