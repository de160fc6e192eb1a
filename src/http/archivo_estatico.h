// Answers a request with a file from disk, as a web server serves static assets: content
// type from the extension or the first bytes, Last-Modified and If-Modified-Since (304),
// one byte range (206, or 416 when it cannot be met), HEAD without body. The file goes out
// through a fixed buffer, never read whole.
//
// Any handler thread; no state of its own. `ahora` is the wall clock's present, in seconds,
// against which a validator from the future is refused.
#pragma once

#include <ctime>
#include <string>

#include "http/servidor_http.h"

namespace bv {

// The file at `ruta` (UTF-8). One that vanished or cannot be opened gets 404 with a short
// text; a folder gets 404 too.
void servirArchivo(Intercambio& x, const std::string& ruta, std::time_t ahora);

}  // namespace bv
