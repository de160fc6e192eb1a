// `LocalSinArrancar`, what the status page shows in place of a local POS that could not be
// made (its settings could not be read nor put aside): the reason, never ready. The print
// agent goes on beside it, and local.json stays as it was for whoever comes to look.
// Immutable: any thread.
#pragma once

#include <string>
#include <vector>

#include "base/resultado.h"
#include "status_web/local.h"

namespace bv {

class LocalSinArrancar final : public LocalParaWeb {
 public:
  explicit LocalSinArrancar(const Error& e) : error_(e.Mensaje()) {}
  bool Listo() const override { return false; }
  bool Instalado() const override { return false; }
  int PuertoWeb() const override { return 0; }
  std::vector<std::string> DireccionesRed() const override { return {}; }
  std::string NombreRed() const override { return {}; }
  EstadoLocal Estado() const override { return {{}, error_, {}, {}}; }
  std::string VersionTPV() const override { return {}; }
  std::vector<ArchivoInforme> ArchivosInforme() const override { return {}; }
  Hecho PermitirTablets() override { return Error("el TPV no ha arrancado"); }

 private:
  const std::string error_;
};

}  // namespace bv
