// Letting the shop's tablets reach the local POS: an inbound firewall rule for the web port,
// added by a command run with administrator rights after the user's consent. Called from a
// status page request; no state.
#pragma once

#include "base/resultado.h"

namespace bv {

Hecho PermitirTablets(int puerto);

}  // namespace bv
