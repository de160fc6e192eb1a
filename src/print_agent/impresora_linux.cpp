// FIXME: replace with the CUPS back-end; until then the agent runs but cannot print here.
#include "print_agent/sistema.h"

namespace bv {
namespace {

class SinImpresoras final : public Impresoras {
 public:
  Hecho Imprimir(const std::string& nombre, std::string_view /*datos*/) override {
    return Error("no se puede imprimir en \"" + nombre +
                 "\": este equipo aún no tiene impresoras disponibles para Brevanto "
                 "(usa BV_IMPRESORA_ARCHIVO para imprimir en un archivo)");
  }
  Resultado<std::vector<Impresora>> Lista() override { return std::vector<Impresora>{}; }
  std::string Predeterminada() override { return {}; }
};

}  // namespace

std::unique_ptr<Impresoras> impresorasDelSistema() { return std::make_unique<SinImpresoras>(); }

}  // namespace bv
