// The demo package that the ctest fixture paquete_demo builds, for the tests that run the
// program or the local POS on it. Test threads only.
#pragma once

#include <string>

namespace bv::prueba {

// The zip in the fixture's output beside BV_PAQUETE_DEMO; empty when the fixture has not run.
std::string zipDemo();

}  // namespace bv::prueba
