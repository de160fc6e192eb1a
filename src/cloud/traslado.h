// The download half of bringing cloud data over: the "exportar" request, whose reply (a
// gzip-compressed tar archive of any size) is unpacked as it arrives, straight into files of
// a given folder, never held whole in memory or on disk. Only regular files are written
// (0600, parents 0755); links, devices and folders are passed over; an entry whose path
// would land outside the folder stops the unpacking. Any thread; the download runs on a
// thread of its own while the caller's thread unpacks, the two meeting in one hand-over
// slot guarded by its own lock.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

// The whole exchange, the archive's download included.
inline constexpr std::chrono::milliseconds kTiempoTraslado{15 * 60 * 1000};

// The cloud's "error" from the first bytes of a refusal, else "HTTP n".
Error jsonError(long estado, std::string_view principio);

// POSTs the form to nube() + "/local.php" (Host rule) and unpacks the archive into carpeta,
// which must exist. Errors: sinConexionNube() when the exchange fails or runs past tiempo;
// jsonError for a status other than 200 or a Content-Type without "gzip"; the decompressor's
// or archive reader's error; "ruta no válida en el traslado: NAME"; the system's error for a
// file that cannot be written. Files written before an error stay in carpeta.
Hecho descargarTraslado(const std::map<std::string, std::string>& campos,
                        const std::string& carpeta,
                        std::chrono::milliseconds tiempo = kTiempoTraslado);

// Where the unpacking takes the archive's bytes from: the download, or a test's pieces.
class PiezasTraslado {
 public:
  virtual ~PiezasTraslado() = default;
  // The next piece into destino; empty at the end of the body. False when the body broke off.
  virtual bool Tomar(std::string& destino) = 0;
};

// The unpacking half of descargarTraslado, once the reply's status and type were accepted:
// the gzip-compressed tar archive that the pieces carry into carpeta, with its errors.
Hecho desempaquetarTraslado(PiezasTraslado& piezas, const std::string& carpeta);

// Whether the entry name, joined to carpeta and cleaned, still lies strictly inside it; the
// cleaned path in destino when it does.
bool dentroDe(const std::string& carpeta, std::string_view nombre, std::string& destino);

}  // namespace bv
