// The file printer: every ticket, whatever printer it names, is appended unchanged to one
// file. It lets the whole agent run on a computer without a ticket printer. Stateless
// apart from its two settings; each job opens the file anew and lands with one write, so
// concurrent jobs never mix.
#pragma once

#include <memory>

#include "print_agent/impresora.h"

namespace bv {

class Archivo final : public Impresoras {
 public:
  Archivo(std::string ruta, int ancho) : ruta_(std::move(ruta)), ancho_(ancho) {}

  Hecho Imprimir(const std::string& nombre, std::string_view datos) override;
  Resultado<std::vector<Impresora>> Lista() override;
  std::string Predeterminada() override;

  const std::string& Ruta() const { return ruta_; }
  int Ancho() const { return ancho_; }

 private:
  const std::string ruta_;
  const int ancho_;
};

// The file printer when BV_IMPRESORA_ARCHIVO names a file (width from BV_ANCHO), else null.
std::unique_ptr<Impresoras> impresoraDePrueba();

}  // namespace bv
