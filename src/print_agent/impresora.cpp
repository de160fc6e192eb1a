/*
 * Rebuilds j from scratch as an object, name before width.
 */
#include "print_agent/impresora.h"

namespace bv {

void to_json(nlohmann::ordered_json& j, const Impresora& i) {
  j = nlohmann::ordered_json::object();
  j["nombre"] = i.Nombre;
  if (i.Ancho != 0) j["ancho"] = i.Ancho;
}

}  // namespace bv
