// What the status page says about letting the shop's tablets through this computer's
// firewall: the blocker is named as the owner knows it on each system. Fixed texts; any
// thread.
#pragma once

namespace bv {

struct TextosTablets {
  const char* pregunta;  // beside the button, ending in ":"
  const char* listo;     // the notice once the rule is in place
};

const TextosTablets& textosTablets();

}  // namespace bv
