// The files the server sends, kept open for a short while, as nginx's open_file_cache does:
// a path asked again within the life of its entry is answered from memory (the open handle,
// its size and date, its content type and the fixed part of a whole-file answer's head)
// instead of being looked up, opened and examined again. A file replaced by another within
// that time still goes out whole and consistent, as it was when opened; the first request
// after the life sees the new one. A file rewritten in place, or deleted, is seen at once:
// each use looks at the kept handle (size, date, still named) and opens the path again when
// they changed. A path that cannot be opened is never kept, so a file that appears is found
// at once. Entries past their life are closed by the next use of the table (no timer).
//
// Ownership: entries are shared with the sends in progress, which keep their handle open
// after the entry has left the table, until they end. Threads: any; archivos_mu_ guards the
// table, and is never held while a file is opened, examined or read.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/cerrojo.h"
#include "base/reloj.h"
#include "base/resultado.h"
#include "http/archivo_envio.h"

namespace bv {

struct ArchivoAbierto {
  ArchivoEnvio archivo;
  std::string tipo;                // content type, by extension or by the first bytes
  std::string ultimaModificacion;  // the file's date as HTTP writes it
  // The header lines of a whole-file 200 answer, each ending in CRLF, in the order a
  // `planArchivo` answer has them: Content-Type, Last-Modified, Accept-Ranges, Content-Length.
  std::string campos;
};

// The entry for an opened file: its type found, its head lines written. Errors: the file's.
Resultado<std::shared_ptr<const ArchivoAbierto>> abrirArchivo(const std::string& rutaUtf8);

class ArchivosAbiertos {
 public:
  // At most `max` files at once (the soonest to expire leaves first), each kept for `vida`
  // from its opening on the clock `ahora`.
  ArchivosAbiertos(std::size_t max, std::chrono::milliseconds vida,
                   std::function<Monotono()> ahora);
  ArchivosAbiertos(const ArchivosAbiertos&) = delete;
  ArchivosAbiertos& operator=(const ArchivosAbiertos&) = delete;

  // The file at that path, from the table while its entry lives, else opened now.
  Resultado<std::shared_ptr<const ArchivoAbierto>> Abrir(const std::string& rutaUtf8);
  // Entries in the table right now (tests).
  std::size_t Tamano() const;

 private:
  struct Entrada {
    std::shared_ptr<const ArchivoAbierto> archivo;
    Monotono vence;
  };
  const std::size_t max_;
  const std::chrono::milliseconds vida_;
  // Drops the entries whose life has passed, once the soonest of them has.
  void barrer(Monotono ahora) BV_REQUIERE(archivos_mu_);
  // Drops the entry for `ruta` if it still holds `archivo`.
  void olvidar(const std::string& ruta, const std::shared_ptr<const ArchivoAbierto>& archivo);

  const std::function<Monotono()> ahora_;
  mutable Cerrojo archivos_mu_;  // guards tabla_ and proximoBarrido_
  std::unordered_map<std::string, Entrada> tabla_ BV_GUARDADO_POR(archivos_mu_);
  Monotono proximoBarrido_ BV_GUARDADO_POR(archivos_mu_) = Monotono::max();
};

}  // namespace bv
