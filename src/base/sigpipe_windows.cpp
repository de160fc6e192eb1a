/*
 * Empty guard for Windows: it changes nothing, and sigpipeRetenido answers false.
 */
#include "base/sigpipe.h"

namespace bv {

SigpipeRetenido::SigpipeRetenido() = default;
SigpipeRetenido::~SigpipeRetenido() = default;
bool sigpipeRetenido() { return false; }

}  // namespace bv
