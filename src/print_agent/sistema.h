// The computer's own printer back-end, used whenever the file printer is not switched on:
// the spooler on Windows, the CUPS scheduler on Linux. Stateless; the caller owns it, and
// any thread may call it at any time.
#pragma once

#include <memory>

#include "print_agent/impresora.h"

namespace bv {

std::unique_ptr<Impresoras> impresorasDelSistema();

}  // namespace bv
