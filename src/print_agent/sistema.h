// The computer's own printer back-end, used whenever the file printer is not switched on:
// the spooler on Windows; on Linux, until the CUPS back-end arrives, one that lists no
// printers and refuses every job with a clear message.
#pragma once

#include <memory>

#include "print_agent/impresora.h"

namespace bv {

std::unique_ptr<Impresoras> impresorasDelSistema();

}  // namespace bv
