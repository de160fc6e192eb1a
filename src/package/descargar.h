// The package download: the digest published beside the package, its signature when the
// download area publishes one (".firma": the digest line signed by the publisher's key, as
// the program's updates are), then the package itself, streamed into "<destino>.parte" while
// its SHA-256 is computed in the same pass, and moved onto destino only when the two agree. No
// overall time limit (the package is large and shops have slow lines), but a connection that brings
// nothing at all for `sinDatos` fails. Blocks the calling thread for the whole download; shares
// nothing between calls.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/cripto.h"
#include "base/disco.h"
#include "base/reloj.h"
#include "base/resultado.h"
#include "package/actualizacion.h"

namespace bv {

struct Descarga {
  // Download base address; file names are glued to it as they are (no "/" is added).
  std::string base;
  // The digest request's `t`, and the pace of the progress reports. Null: the real clock.
  Reloj* reloj = nullptr;
  // Where the package is written. Null: the real disk.
  Disco* disco = nullptr;
  std::chrono::seconds sinDatos{60};
  // The publisher's public key that a published signature must verify with.
  Bytes32 clave = claveDelEditor();
  // Progress of the package request: bytes received, the declared total (-1 unknown), and
  // whether this is the last report. Called at most once a second, plus once at the end of
  // a complete transfer. Runs on the downloading thread.
  std::function<void(long long recibidos, long long total, bool fin)> avance;
};

// BV_PAQUETES when it is set and not empty, verbatim; else the build's default address.
std::string basePaquetes();

// Downloads nombrePaquete() from d.base into destino. Errors: the transport's (unchanged),
// "HTTP <status>", the file's, "la firma del paquete no es válida" (then the package is not
// even asked for), "el paquete descargado está dañado".
Hecho descargar(const std::string& destino, const Descarga& d);

}  // namespace bv
