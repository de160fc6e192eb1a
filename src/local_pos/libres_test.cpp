#include "local_pos/libres.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace bv {
namespace {

using namespace std::chrono_literals;

// Test-side wait for another thread to reach its queue position.
void esperarEsperando(const Libres& l, std::size_t n) {
  // Up to 5000 pauses of 1 ms, so at least five seconds before the wait is given up as failed.
  for (int i = 0; i < 5000 && l.Esperando() != n; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(l.Esperando(), n);
}

TEST(Libres, PrimeroLosOciososPorOrdenYLuegoLasEsperasPorLlegada) {
  Libres l(2);
  EXPECT_EQ(l.Tomar({}), std::optional<std::size_t>(0));
  EXPECT_EQ(l.Tomar({}), std::optional<std::size_t>(1));

  // Each waiter records the worker it got; the first returned goes to the first that waited.
  std::array<std::atomic<int>, 3> recibido{-1, -1, -1};
  std::vector<std::jthread> hilos;
  for (int i = 0; i < 3; ++i) {
    hilos.emplace_back([&, i] {
      const auto t = l.Tomar({});
      recibido[static_cast<std::size_t>(i)] = t ? static_cast<int>(*t) : -2;
    });
    // Each thread must be queued before the next starts; otherwise the arrival order checked below
    // would be up to the scheduler.
    esperarEsperando(l, static_cast<std::size_t>(i) + 1);
  }
  l.Devolver(1);
  l.Devolver(0);
  // The two returns took the first two waiters off the queue at once, whether or not their threads
  // have woken, so one is left.
  esperarEsperando(l, 1);
  EXPECT_EQ(l.Ociosos(), 0u);  // handed over, never idle in between
  l.Devolver(1);
  // Destroying the jthreads joins them, so every result is written before it is read.
  hilos.clear();
  EXPECT_EQ(recibido[0].load(), 1);
  EXPECT_EQ(recibido[1].load(), 0);
  EXPECT_EQ(recibido[2].load(), 1);
}

TEST(Libres, TomarSiLibreNuncaEspera) {
  Libres l(2);
  EXPECT_EQ(l.TomarSiLibre(), std::optional<std::size_t>(0));
  EXPECT_EQ(l.TomarSiLibre(), std::optional<std::size_t>(1));
  EXPECT_EQ(l.TomarSiLibre(), std::nullopt);
  std::optional<std::size_t> delQueEspera;
  std::jthread espera([&] { delQueEspera = l.Tomar({}); });
  esperarEsperando(l, 1);
  // The returned worker is the waiter's, not the next one to ask without waiting.
  l.Devolver(1);
  espera.join();
  EXPECT_EQ(delQueEspera, std::optional<std::size_t>(1));
  // Worker 1 belongs to the thread that waited, though it has ended, and 0 is still held by the
  // test: nothing is idle until the return below.
  EXPECT_EQ(l.TomarSiLibre(), std::nullopt);
  l.Devolver(0);
  EXPECT_EQ(l.TomarSiLibre(), std::optional<std::size_t>(0));
}

TEST(Libres, QuienSeVaAntesDeSuTurnoNoSeLlevaNinguno) {
  Libres l(1);
  ASSERT_TRUE(l.Tomar({}).has_value());
  std::stop_source se_fue;
  // Starts at 99 so that an empty value afterwards can only come from Tomar.
  std::optional<std::size_t> del_que_se_fue = 99, del_siguiente;
  std::jthread a([&] { del_que_se_fue = l.Tomar(se_fue.get_token()); });
  esperarEsperando(l, 1);
  std::jthread b([&] { del_siguiente = l.Tomar({}); });
  esperarEsperando(l, 2);
  // The first in the queue leaves, so the worker returned later must reach the second instead of
  // being handed to the one that went.
  se_fue.request_stop();
  a.join();
  EXPECT_FALSE(del_que_se_fue.has_value());
  EXPECT_EQ(l.Esperando(), 1u);
  l.Devolver(0);
  b.join();
  EXPECT_EQ(del_siguiente, std::optional<std::size_t>(0));
}

TEST(Libres, ElDevueltoUltimoSaleAntesYElQueMurioDetrasDeTodos) {
  Libres l(4);
  for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(l.TomarSiLibre(), std::optional<std::size_t>(i));
  l.Devolver(0);
  l.Devolver(1, false);  // its process ended: behind every sound one, even those given later
  l.Devolver(2);
  l.Devolver(3);
  std::vector<std::size_t> orden;
  while (auto t = l.TomarSiLibre()) orden.push_back(*t);
  EXPECT_EQ(orden, (std::vector<std::size_t>{3, 2, 0, 1}));
}

TEST(Libres, LaColaCuentaDesdeQueNoSeVacia) {
  Libres l(1);
  ASSERT_TRUE(l.Tomar({}).has_value());
  EXPECT_FALSE(l.ColaDesde().has_value());
  std::optional<std::size_t> a, b;
  std::jthread primero([&] { a = l.Tomar({}); });
  esperarEsperando(l, 1);
  const auto desde = l.ColaDesde();
  ASSERT_TRUE(desde.has_value());
  std::jthread segundo([&] { b = l.Tomar({}); });
  esperarEsperando(l, 2);
  // The first waiter is served, the second still waits: the queue has not emptied, so it
  // still counts from the first one's arrival, however short each wait.
  l.Devolver(0);
  primero.join();
  EXPECT_EQ(l.ColaDesde(), desde);
  l.Devolver(0);
  segundo.join();
  EXPECT_FALSE(l.ColaDesde().has_value());
  // A waiter that gives up and leaves the queue empty ends it too.
  std::stop_source se_fue;
  std::jthread tercero([&] { (void)l.Tomar(se_fue.get_token()); });
  esperarEsperando(l, 1);
  ASSERT_TRUE(l.ColaDesde().has_value());
  EXPECT_GT(*l.ColaDesde(), *desde);
  se_fue.request_stop();
  tercero.join();
  EXPECT_FALSE(l.ColaDesde().has_value());
}

TEST(Libres, UnaColaQueSeVaciaUnMomentoSigueSinCortes) {
  // A steady stream of quick requests empties the queue between them for moments only.
  Libres l(1, std::chrono::seconds(10));
  ASSERT_TRUE(l.Tomar({}).has_value());
  std::jthread primero([&] { (void)l.Tomar({}); });
  esperarEsperando(l, 1);
  const auto desde = l.ColaDesde();
  ASSERT_TRUE(desde.has_value());
  l.Devolver(0);
  primero.join();
  EXPECT_FALSE(l.ColaDesde().has_value()) << "nobody waits now";
  std::jthread segundo([&] { (void)l.Tomar({}); });
  esperarEsperando(l, 1);
  EXPECT_EQ(l.ColaDesde(), desde);
  l.Devolver(0);
}

TEST(Libres, NuncaUnTrabajadorEnDosManosBajoCarga) {
  constexpr std::size_t kTrabajadores = 3;
  Libres l(kTrabajadores);
  std::array<std::atomic<int>, kTrabajadores> en_uso{};
  std::atomic<int> dobles{0}, servidas{0};
  std::vector<std::jthread> hilos;
  for (int h = 0; h < 12; ++h) {
    hilos.emplace_back([&, h] {
      std::mt19937 azar(static_cast<unsigned>(h));
      for (int i = 0; i < 300; ++i) {
        std::stop_source s;
        // Some callers give up while they wait, as clients that close the connection do.
        std::jthread prisa;
        if (azar() % 4 == 0)
          prisa = std::jthread([&s] {
            std::this_thread::sleep_for(50us);
            s.request_stop();
          });
        const auto t = l.Tomar(s.get_token());
        if (!t) continue;
        if (en_uso[*t].fetch_add(1) != 0) ++dobles;
        std::this_thread::yield();
        en_uso[*t].fetch_sub(1);
        ++servidas;
        l.Devolver(*t);
      }
    });
  }
  hilos.clear();
  EXPECT_EQ(dobles.load(), 0);
  EXPECT_GT(servidas.load(), 0);
  EXPECT_EQ(l.Ociosos(), kTrabajadores);
  EXPECT_EQ(l.Esperando(), 0u);
}

}  // namespace
}  // namespace bv
