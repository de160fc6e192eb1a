// The network half of the local POS under Wine (Asio must see winsock2.h before windows.h).
#include "local_pos/red.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Red, InterfacesConLoopbackYPuertoLibre) {
  // Wine lists the machine's interfaces, loopback among them, with their prefixes.
  bool loopback = false;
  for (const auto& d : direccionesDeInterfaces()) {
    loopback = loopback || (d.direccion.is_loopback() && d.conMascara);
  }
  EXPECT_TRUE(loopback);
  const int p = puertoLibre(20000);
  EXPECT_GE(p, 20000);
}

}  // namespace
}  // namespace bv
