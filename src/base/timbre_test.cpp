#include "base/timbre.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/reloj_falso.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

TEST(Timbre, DespiertaAntesDeTiempo_yNoSePierdeNiSeRepite) {
  Timbre t;
  // Rung during the sleep: it ends then, not at its time.
  const auto inicio = std::chrono::steady_clock::now();
  std::thread tocar([&] {
    std::this_thread::sleep_for(50ms);
    t.Tocar();
  });
  EXPECT_TRUE(t.Dormir(RelojReal(), 20s));
  tocar.join();
  const auto tardo = std::chrono::steady_clock::now() - inicio;
  EXPECT_GE(tardo, 50ms);
  EXPECT_LT(tardo, 5s);
  // Rung before the sleep: kept, and used up by one sleep only.
  t.Tocar();
  EXPECT_TRUE(t.Dormir(RelojReal(), 20s));
  const auto antes = std::chrono::steady_clock::now();
  EXPECT_FALSE(t.Dormir(RelojReal(), 30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - antes, 30ms);
  // Forgotten: the sleep is whole.
  t.Tocar();
  t.Olvidar();
  EXPECT_FALSE(t.Dormir(RelojReal(), 10ms));
}

TEST(Timbre, ConOtroRelojDuermeASuManera) {
  Timbre t;
  RelojFalso reloj;
  const Monotono inicio = reloj.AhoraMonotono();
  t.Tocar();
  EXPECT_TRUE(t.Dormir(reloj, 2s));
  EXPECT_EQ(reloj.AhoraMonotono(), inicio) << "a kept ring needs no sleep";
  EXPECT_FALSE(t.Dormir(reloj, 2s));
  EXPECT_EQ(reloj.AhoraMonotono(), inicio + 2s);
}

}  // namespace
}  // namespace bv
