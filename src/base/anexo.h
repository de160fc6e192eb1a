// Append-only output files. Every `Escribir` hands the whole text to the system in one
// write, so lines or tickets written by several threads (or processes) never interleave.
// An `Anexo` is move-only and owns its handle (standard error excepted); one object may be
// written from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

class Anexo {
 public:
  // Opens ruta for writing at its end, creating it with the given permission bits (after
  // the process's umask) when missing.
  static Resultado<Anexo> Abrir(const std::string& ruta, unsigned permisos);
  static Anexo ErrorEstandar();

  Anexo(Anexo&& otro) noexcept;
  Anexo& operator=(Anexo&& otro) noexcept;
  Anexo(const Anexo&) = delete;
  Anexo& operator=(const Anexo&) = delete;
  ~Anexo();

  Hecho Escribir(std::string_view datos);

 private:
  Anexo(std::intptr_t h, bool propio, std::string ruta)
      : h_(h), propio_(propio), ruta_(std::move(ruta)) {}
  void cerrar();

  std::intptr_t h_;
  bool propio_;
  std::string ruta_;
};

// Opens, appends datos with one write, closes (a failure to close is ignored). Empty datos
// still open the file, so a wrong path is reported, but write nothing.
Hecho anexarArchivo(const std::string& ruta, std::string_view datos, unsigned permisos);

}  // namespace bv
