// One open file of the program: read (never blocking to open, also on a named pipe), created
// or truncated, or appended to. A `Fichero` owns its handle (close-on-exec, never inherited
// by child processes; standard error excepted) and closes it when destroyed; move-only. One
// thread at a time per object, except `Escribir` on an appended file, which hands each call
// to the system in one write so that concurrent writers (threads or processes) never
// interleave. Code that must survive a power cut goes through `Disco` (disco.h) instead.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

// The sentinel wrapped by every error about a file or folder that is not there, so that a
// caller can tell "missing" from "unreadable": es(err, NoExiste()).
const Error& NoExiste();

// "que ruta: <the system's words>" for a platform error code (errno, GetLastError()),
// wrapping NoExiste() when the code says the file or a folder on its way is missing.
Error ErrorDeArchivo(std::string_view que, const std::string& ruta, unsigned long codigo);

// What the handle says of the file it has open.
struct DatosFichero {
  bool regular = false;  // an ordinary file (not a folder, pipe, device or socket)
  std::uint64_t tam = 0;
  std::int64_t segundos = 0;  // modification time since 1970-01-01 UTC
  std::int64_t nanos = 0;     // and its fraction, 0 to 999,999,999
};

class Fichero {
 public:
  // For reading. Opening never waits, also on a named pipe (which then reads as not regular).
  static Resultado<Fichero> Abrir(const std::string& ruta);
  // Creates ruta, or empties it when present, for writing (and reading back); a new file gets
  // permisos after the process's umask. Windows files carry no permission bits.
  static Resultado<Fichero> Crear(const std::string& ruta, unsigned permisos);
  // For writing at its end, created with permisos (after the umask) when missing.
  static Resultado<Fichero> Anexar(const std::string& ruta, unsigned permisos);
  // The system's own rename (replacing a), folder sync and folder making (as
  // Disco::CrearCarpeta says), under the real `Disco`.
  [[nodiscard]] static Hecho Renombrar(const std::string& de, const std::string& a);
  [[nodiscard]] static Hecho SincronizarCarpeta(const std::string& carpeta);
  [[nodiscard]] static Resultado<bool> CrearCarpeta(const std::string& ruta, unsigned permisos);
  // The process's standard error, not owned (never closed), for the log.
  static Fichero ErrorEstandar();

  Fichero(Fichero&& otro) noexcept;
  Fichero& operator=(Fichero&& otro) noexcept;
  Fichero(const Fichero&) = delete;
  Fichero& operator=(const Fichero&) = delete;
  ~Fichero();  // closes, ignoring errors: call Cerrar to hear of them

  // Up to n bytes from the current position; 0 at the end of the file.
  [[nodiscard]] Resultado<size_t> Leer(void* destino, size_t n);
  // Up to n bytes from offset desde, without moving the current position; 0 at the end.
  [[nodiscard]] Resultado<size_t> LeerEn(void* destino, size_t n, std::uint64_t desde);
  // Back to the first byte.
  [[nodiscard]] Hecho Rebobinar();
  // All of datos, in one system write on a regular file.
  [[nodiscard]] Hecho Escribir(std::string_view datos);
  // Exactly these permission bits, whatever the umask or an older file had (not on Windows).
  [[nodiscard]] Hecho FijarPermisos(unsigned permisos);
  // Until the data is on the disk (fsync, FlushFileBuffers).
  [[nodiscard]] Hecho Sincronizar();
  // The result of closing: the last chance for a full disk to show. Closing twice is fine.
  [[nodiscard]] Hecho Cerrar();
  [[nodiscard]] Resultado<DatosFichero> Datos() const;

  bool Abierto() const { return h_ != kNinguno; }
  // The platform handle (a descriptor on POSIX), for giving a child process as its output.
  std::intptr_t Manejador() const { return h_; }
  const std::string& Ruta() const { return ruta_; }

 private:
  // No handle: -1 is also INVALID_HANDLE_VALUE on Windows.
  static constexpr std::intptr_t kNinguno = -1;

  Fichero(std::intptr_t h, bool propio, std::string ruta)
      : h_(h), propio_(propio), ruta_(std::move(ruta)) {}
  void cerrar();

  std::intptr_t h_;
  bool propio_;
  std::string ruta_;
};

}  // namespace bv
