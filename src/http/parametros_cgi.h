// The CGI parameters of a request passed to a FastCGI responder, from what the front door
// has: the request's head, the client's address, the script and the application's folder.
// The application sees the request as the HTTP forward shows it (proxy_inverso.h): Host as
// received, the client's address appended to X-Forwarded-For, hop-by-hop headers (and those
// that Connection names) and Expect left out. Content-Type and Content-Length become
// CONTENT_TYPE and CONTENT_LENGTH; every other header HTTP_<NAME>, repeated ones joined.
// Pure function; any thread.
//
// A header whose name holds anything but letters, digits and '-' is left out, so that no two
// names (X-A-B and X_A_B) ever reach the same variable; and Proxy is left out, since PHP
// would take HTTP_PROXY for the proxy its own requests go through.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "http/fastcgi.h"
#include "http/servidor.h"

namespace bv {

struct DestinoCgi {
  std::string_view raiz;   // the application's folder: DOCUMENT_ROOT
  std::string_view guion;  // the script's path in it, from '/': SCRIPT_FILENAME, what runs
  // The script the application is told it runs (SCRIPT_NAME), when it is not guion: a
  // router run for every path, shown as the built-in server shows it (SCRIPT_NAME
  // "/index.php", the request's decoded path as PATH_INFO, unless it is "/" or that script).
  std::string_view nombre = {};
};

// cliente: "address:port" (or "[v6]:port"), as `Intercambio::Cliente` gives it. largoCuerpo:
// the body's length when the request has a body without Content-Length (a chunked one the
// caller has read whole); PHP reads no more of STDIN than CONTENT_LENGTH says.
fastcgi::ParesCgi parametrosCgi(const CabecerasEntrantes& peticion, std::string_view cliente,
                                const DestinoCgi& destino,
                                std::optional<std::uint64_t> largoCuerpo = std::nullopt);

}  // namespace bv
