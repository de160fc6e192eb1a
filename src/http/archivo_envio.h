// A file opened to be sent as an HTTP answer: its size and date, read from the open handle
// (so they describe the bytes that will go out even if the path is replaced meanwhile), its
// bytes read at an offset, and, where the system has the call, its bytes handed from the
// page cache straight to a socket without passing through this process. A file rewritten in
// place is the same file with other bytes: `SigueIgual` tells a handle kept for a while
// whether its size and date still hold, and a send that meets the file's end early fails.
//
// Ownership: owns its handle (closed by the destructor; never inherited by child processes).
// Threads: one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

class ArchivoEnvio {
 public:
  // Regular files only: a folder or a device is an error, as is a file that cannot be read.
  static Resultado<ArchivoEnvio> Abrir(const std::string& rutaUtf8);
  ~ArchivoEnvio();
  ArchivoEnvio(ArchivoEnvio&& otro) noexcept;
  ArchivoEnvio& operator=(ArchivoEnvio&& otro) noexcept;
  ArchivoEnvio(const ArchivoEnvio&) = delete;
  ArchivoEnvio& operator=(const ArchivoEnvio&) = delete;

  std::uint64_t Tamano() const { return tamano_; }
  std::time_t Modificado() const { return modificado_; }
  // Whether the file behind the handle still has the size and modification time it had when
  // opened, and still has a name (it was not deleted). One look at the handle, no path.
  bool SigueIgual() const;

  // Up to max bytes from offset `desde`; 0 at the end of the file.
  Resultado<std::size_t> LeerEn(std::uint64_t desde, char* destino, std::size_t max) const;
  // Up to max bytes from `desde` written into a non-blocking socket by the system itself;
  // 0 when the socket takes nothing now (wait until it is writable); an error when the file
  // has ended before `desde` (it was cut short after its size was taken). Nothing at all
  // where the system has no such call: the caller reads and writes instead.
  std::optional<Resultado<std::size_t>> EnviarA(std::intptr_t socket, std::uint64_t desde,
                                                std::size_t max) const;
  // a, then b, written into a non-blocking socket in one call, telling the system (where it
  // can be told) when a file follows, so that both leave in the same packets: how much it
  // took, 0 when it takes nothing now. Nothing at all where sockets are not written this way:
  // the caller writes asynchronously instead.
  static std::optional<Resultado<std::size_t>> EnviarSinEsperar(std::intptr_t socket,
                                                                std::string_view a,
                                                                std::string_view b,
                                                                bool sigueArchivo);

 private:
  ArchivoEnvio(std::intptr_t h, std::uint64_t tamano, std::time_t modificado, std::int64_t marca)
      : h_(h), tamano_(tamano), modificado_(modificado), marca_(marca) {}
  std::intptr_t h_;
  std::uint64_t tamano_;
  std::time_t modificado_;
  std::int64_t marca_;  // the modification time at the system's own resolution, for SigueIgual
};

}  // namespace bv
