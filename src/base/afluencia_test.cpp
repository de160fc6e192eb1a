#include "base/afluencia.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/reloj_falso.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

TEST(Afluencia, SinPeticionesNiSinContadorNoSeEspera) {
  Afluencia a;
  RelojFalso reloj;
  CederElPaso ceder(&a, reloj);
  reloj.Avanzar(10s);
  const auto t0 = std::chrono::steady_clock::now();
  ceder();
  a.Entra();
  a.Sale();
  ceder();
  CederElPaso(nullptr, reloj)();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
  EXPECT_EQ(ceder.Esperado(), Duracion::zero());
}

// The work waits for the last request in flight to end, and goes on at once when it does.
TEST(Afluencia, EsperaAQueTermineLaUltimaPeticion) {
  Afluencia a;
  CederElPaso ceder(&a);
  std::this_thread::sleep_for(400ms);  // the work so far: room for one whole wait
  a.Entra();
  a.Entra();
  std::atomic<bool> salieron{false};
  std::jthread tills([&] {
    std::this_thread::sleep_for(30ms);
    a.Sale();
    std::this_thread::sleep_for(30ms);
    salieron = true;
    a.Sale();
  });
  ceder();
  EXPECT_TRUE(salieron.load());
  EXPECT_GE(ceder.Esperado(), 50ms);
  EXPECT_LT(ceder.Esperado(), Afluencia::kEsperaMaxima);
}

// A till that is never quiet: the work waits at most as long as it has run.
TEST(Afluencia, UnaCajaSiempreOcupadaCuestaComoMuchoOtroTantoDeTiempo) {
  Afluencia a;
  a.Entra();
  RelojFalso reloj;
  CederElPaso ceder(&a, reloj);
  ceder();  // no work yet: nothing to spend
  EXPECT_EQ(ceder.Esperado(), Duracion::zero());

  // On the real clock: three blocks of 60 ms of work, each followed by its turn.
  CederElPaso real(&a);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(60ms);
    real();
  }
  const auto total = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(real.Esperado(), 100ms);
  EXPECT_LE(real.Esperado(), total / 2 + 15ms);
  a.Sale();
  EXPECT_TRUE(a.EsperarCalma(0ms));
}

}  // namespace
}  // namespace bv
