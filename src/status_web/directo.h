// The body of a "/directo" print request: one JSON object at its start with the printer's
// name ("impresora", optional) and the ticket's bytes in standard base64 ("escpos"); what
// follows the object is not looked at. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

struct TicketDirecto {
  std::string impresora;  // empty: the default printer
  std::string bytes;      // decoded, never empty
};

// Errors, both answered 400 with the message as the JSON "error": "petición no válida" (no
// JSON object at the start, or a field that is not text) and "ticket no válido" (escpos
// missing, empty or not base64).
Resultado<TicketDirecto> leerTicketDirecto(std::string_view cuerpo);

}  // namespace bv
