// What the status page needs of the local POS (local mode only). The local POS implements
// it; the page calls it from request threads, so every operation must be thread-safe.
#pragma once

#include <string>
#include <vector>

#include "base/resultado.h"

namespace bv {

struct PiezaLocal {
  std::string Nombre;
  std::string Texto;
};

struct EstadoLocal {
  std::vector<PiezaLocal> Piezas;
  std::string Error;  // the start-up error, empty when none
};

class LocalParaWeb {
 public:
  virtual ~LocalParaWeb() = default;
  virtual bool Listo() const = 0;      // the application is being served
  virtual bool Instalado() const = 0;  // the application has been installed
  virtual int PuertoWeb() const = 0;
  virtual std::vector<std::string> DireccionesRed() const = 0;
  // "http://tpv.local:%d" (or the name taken instead) while the name is held on the shop's
  // network; empty otherwise.
  virtual std::string NombreRed() const = 0;
  virtual EstadoLocal Estado() const = 0;
  // Lets the shop's tablets through the firewall to the web port.
  virtual Hecho PermitirTablets() = 0;
};

}  // namespace bv
