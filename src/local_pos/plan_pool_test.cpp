/*
 * Checks the pool's growing and shrinking rule, and its cap, with made-up times and no real
 * workers. The helpers fix a wait of 100 ms before growing and an idle life of 30 s.
 */
#include "local_pos/plan_pool.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

using namespace std::chrono_literals;

const Monotono t0 = Monotono{} + std::chrono::hours(1);

PlanPool plan(const VistaPool& v, Monotono ahora) { return planPool(v, ahora, 100ms, 30s); }

VistaPool vista(int enMarcha, int maximo, std::optional<Monotono> colaDesde = std::nullopt,
                std::vector<std::pair<std::size_t, Monotono>> ociosos = {}) {
  VistaPool v;
  v.enMarcha = enMarcha;
  v.maximo = maximo;
  v.colaDesde = colaDesde;
  v.extrasOciosos = std::move(ociosos);
  return v;
}

TEST(PlanPool, CreceTrasEsperarUnRatoDeUnoEnUnoYNuncaPasaDelTope) {
  VistaPool v = vista(2, 4, t0);
  // Waited less than the while: look again when it is up.
  auto p = plan(v, t0 + 40ms);
  EXPECT_FALSE(p.crecer);
  EXPECT_EQ(p.revisar, t0 + 100ms);
  EXPECT_TRUE(plan(v, t0 + 100ms).crecer);
  // One starting already: no second start meanwhile, whatever waits.
  v.arrancando = true;
  p = plan(v, t0 + 5s);
  EXPECT_FALSE(p.crecer);
  EXPECT_FALSE(p.revisar) << "the starting worker says when it serves";
  // At the cap: never.
  v = vista(4, 4, t0);
  p = plan(v, t0 + 1h);
  EXPECT_FALSE(p.crecer);
  EXPECT_FALSE(p.revisar);
  // Nobody waiting: nothing to do and no reason to wake.
  p = plan(vista(2, 4), t0 + 1h);
  EXPECT_FALSE(p.crecer);
  EXPECT_TRUE(p.parar.empty());
  EXPECT_FALSE(p.revisar);
}

TEST(PlanPool, LosExtrasOciososSeParanTrasSuVida) {
  // The idle lives end at 30, 40 and 50 s. At 29 s nothing is due and the earliest end is the next
  // look; at 40 s workers 2 and 3 go, the exact limit included, and worker 4 sets the look at 50
  // s.
  const VistaPool v = vista(5, 6, std::nullopt, {{2, t0}, {3, t0 + 10s}, {4, t0 + 20s}});
  auto p = plan(v, t0 + 29s);
  EXPECT_TRUE(p.parar.empty());
  EXPECT_EQ(p.revisar, t0 + 30s);
  p = plan(v, t0 + 40s);
  EXPECT_EQ(p.parar, (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(p.revisar, t0 + 50s);
}

TEST(PlanPool, TopeSegunProcesadoresYMemoria) {
  struct Caso {
    int base;
    unsigned procesadores;
    std::uint64_t memoriaMB;
    int maximo;
  };
  // By hand: 2 + 4 = 6; 4 + 8 = 12; 6 + 24 = 30, cut to 16; 256 / 64 = 4; 64 / 64 = 1, raised to
  // the base of 2; with memory unknown, 6 again.
  for (const Caso& c : {Caso{2, 2, 8192, 6}, Caso{4, 4, 16384, 12}, Caso{6, 12, 65536, 16},
                        Caso{2, 2, 256, 4}, Caso{2, 2, 64, 2}, Caso{2, 2, 0, 6}}) {
    EXPECT_EQ(maximoTrabajadores(c.base, c.procesadores, c.memoriaMB), c.maximo)
        << c.base << " " << c.procesadores << " " << c.memoriaMB;
  }
}

}  // namespace
}  // namespace bv
