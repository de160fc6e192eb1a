// The two kinds of file the package code streams through: one read at any offset (a package
// archive, possibly the running executable) and one written from its start (a download, an
// unpacked entry). Each object owns its handle (close-on-exec, not inherited) and closes it
// when destroyed; move-only; one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

class Lectura {
 public:
  static Resultado<Lectura> Abrir(const std::string& ruta);
  Lectura(Lectura&& otro) noexcept;
  Lectura& operator=(Lectura&& otro) noexcept;
  Lectura(const Lectura&) = delete;
  Lectura& operator=(const Lectura&) = delete;
  ~Lectura();

  // Up to n bytes from offset desde; 0 at the end of the file.
  Resultado<size_t> Leer(void* destino, size_t n, std::uint64_t desde);
  std::uint64_t Tamano() const { return tamano_; }
  const std::string& Ruta() const { return ruta_; }

 private:
  Lectura(std::intptr_t h, std::uint64_t tamano, std::string ruta)
      : h_(h), tamano_(tamano), ruta_(std::move(ruta)) {}
  void cerrar();

  std::intptr_t h_;
  std::uint64_t tamano_;
  std::string ruta_;
};

class Escritura {
 public:
  // Creates or truncates ruta for writing; a new file gets permisos (after the umask).
  static Resultado<Escritura> Crear(const std::string& ruta, unsigned permisos);
  Escritura(Escritura&& otro) noexcept;
  Escritura& operator=(Escritura&& otro) noexcept;
  Escritura(const Escritura&) = delete;
  Escritura& operator=(const Escritura&) = delete;
  // Closes without a word when `Cerrar` was not called (a path that already failed).
  ~Escritura();

  Hecho Escribir(std::string_view datos);
  // The result of closing: the last chance for a full disk to show.
  Hecho Cerrar();

 private:
  Escritura(std::intptr_t h, std::string ruta) : h_(h), ruta_(std::move(ruta)) {}

  std::intptr_t h_;
  std::string ruta_;
};

}  // namespace bv
