// Files read and written in blocks, for archives and uploads that never sit whole in memory.
// Each object owns one handle (close-on-exec, never inherited by child processes) and closes
// it when destroyed; move-only. One thread at a time per object.
#pragma once

#include <cstdint>
#include <string>

#include "base/resultado.h"

namespace bv {

// What the handle says of the file it has open.
struct DatosFichero {
  bool regular = false;  // an ordinary file (not a folder, pipe, device or socket)
  std::uint64_t tam = 0;
  std::int64_t segundos = 0;  // modification time since 1970-01-01 UTC
  std::int64_t nanos = 0;     // and its fraction, 0 to 999,999,999
};

class FicheroLectura {
 public:
  // Opens without ever blocking, also on a named pipe (which then reads as not regular).
  static Resultado<FicheroLectura> Abrir(const std::string& ruta);
  FicheroLectura(FicheroLectura&& otro) noexcept;
  FicheroLectura& operator=(FicheroLectura&& otro) noexcept;
  FicheroLectura(const FicheroLectura&) = delete;
  FicheroLectura& operator=(const FicheroLectura&) = delete;
  ~FicheroLectura();

  Resultado<DatosFichero> Datos() const;
  // Up to n bytes; 0 at the end of the file.
  Resultado<size_t> Leer(void* destino, size_t n);
  // Back to the first byte.
  Hecho Rebobinar();

 private:
  FicheroLectura(std::intptr_t h, std::string ruta) : h_(h), ruta_(std::move(ruta)) {}
  std::intptr_t h_;
  std::string ruta_;
};

class FicheroEscritura {
 public:
  // Creates ruta, or empties it when present, readable and writable by its owner only.
  static Resultado<FicheroEscritura> Crear(const std::string& ruta);
  FicheroEscritura(FicheroEscritura&& otro) noexcept;
  FicheroEscritura& operator=(FicheroEscritura&& otro) noexcept;
  FicheroEscritura(const FicheroEscritura&) = delete;
  FicheroEscritura& operator=(const FicheroEscritura&) = delete;
  ~FicheroEscritura();  // closes, ignoring errors: call Cerrar to hear of them

  Hecho Escribir(const void* datos, size_t n);
  Hecho Cerrar();
  // The platform handle (a descriptor on POSIX), for giving a child process as its output.
  std::intptr_t Manejador() const { return h_; }

 private:
  FicheroEscritura(std::intptr_t h, std::string ruta) : h_(h), ruta_(std::move(ruta)) {}
  std::intptr_t h_;
  std::string ruta_;
};

}  // namespace bv
