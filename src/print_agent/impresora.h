// The printer model: `Impresora`, one printer as the agent reports it, and `Impresoras`,
// the back-end interface through which everything prints, lists printers or asks for the
// default one. Back-ends keep no mutable state and are called from several threads at once
// (the print loop, the status server's requests); the entry point owns the one back-end.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/resultado.h"

namespace bv {

struct Impresora {
  std::string Nombre;      // exactly as it must be passed back to Imprimir
  int Ancho = 0;           // paper width in mm: 58, 80, or 0 when not detected
  std::string Aviso = {};  // its trouble in the owner's words (print_agent/aviso.h), or empty

  bool operator==(const Impresora&) const = default;
};

// {"nombre": ..., "ancho": ...}, "ancho" left out when 0. The trouble is the page's, not the
// POS's: its list keeps the fields it has always had.
void to_json(nlohmann::ordered_json& j, const Impresora& i);

class Impresoras {
 public:
  virtual ~Impresoras() = default;
  // Sends datos, unchanged, as one job to the printer called nombre.
  virtual Hecho Imprimir(const std::string& nombre, std::string_view datos) = 0;
  // The printers of this computer, each with its detected width; may be empty.
  virtual Resultado<std::vector<Impresora>> Lista() = 0;
  // The default printer's name, or empty text when there is none. Never fails.
  virtual std::string Predeterminada() = 0;
  // The trouble of the printer called nombre now, as `Impresora::Aviso`; empty when there is
  // none or it cannot be told (printers that cannot be in trouble keep this one). Never fails.
  virtual std::string Aviso(const std::string& nombre) {
    (void)nombre;
    return {};
  }
};

}  // namespace bv
