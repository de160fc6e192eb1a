#include "http/manejadores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bv::detalle {
namespace {

using namespace std::chrono_literals;

// Work that stays running until the test lets it go, counting how many run at once.
class Retenidos {
 public:
  std::function<void()> Trabajo(int n) {
    return [this, n] {
      std::unique_lock l(mu_);
      ++enCurso_;
      maximo_ = std::max(maximo_, enCurso_);
      empezados_.push_back(n);
      cambio_.notify_all();
      cambio_.wait(l, [&] { return suelto_; });
      --enCurso_;
      ++hechos_;
      cambio_.notify_all();
    };
  }
  void Soltar() {
    std::lock_guard l(mu_);
    suelto_ = true;
    cambio_.notify_all();
  }
  // False when fewer than n had started after 10 s.
  bool EsperarEmpezados(std::size_t n) {
    std::unique_lock l(mu_);
    return cambio_.wait_for(l, 10s, [&] { return empezados_.size() >= n; });
  }
  int EnCurso() {
    std::lock_guard l(mu_);
    return enCurso_;
  }
  int Maximo() {
    std::lock_guard l(mu_);
    return maximo_;
  }
  int Hechos() {
    std::lock_guard l(mu_);
    return hechos_;
  }
  std::vector<int> Empezados() {
    std::lock_guard l(mu_);
    return empezados_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cambio_;
  bool suelto_ = false;
  int enCurso_ = 0;
  int maximo_ = 0;
  int hechos_ = 0;
  std::vector<int> empezados_;
};

TEST(Manejadores, TrabajaEnSusHilosHastaElMaximo) {
  auto m = std::make_shared<Manejadores>(2, 10s);
  Retenidos r;
  const auto llamante = std::this_thread::get_id();
  std::atomic<bool> enOtroHilo{false};
  ASSERT_TRUE(m->Encargar([&] { enOtroHilo = std::this_thread::get_id() != llamante; }));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(m->Encargar(r.Trabajo(i)));
  ASSERT_TRUE(r.EsperarEmpezados(2));
  // The other three wait for a free thread instead of starting more.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(r.EnCurso(), 2);
  EXPECT_EQ(m->Hilos(), 2);
  r.Soltar();
  ASSERT_TRUE(r.EsperarEmpezados(5));
  m->Parar();
  EXPECT_TRUE(enOtroHilo);
  EXPECT_EQ(r.Maximo(), 2);
  EXPECT_EQ(r.Hechos(), 5);
}

TEST(Manejadores, PararEsperaLoQueCorreYLoEncargadoYDespuesRechaza) {
  auto m = std::make_shared<Manejadores>(1, 10s);
  Retenidos r;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(m->Encargar(r.Trabajo(i)));  // two queued behind the first
  ASSERT_TRUE(r.EsperarEmpezados(1));
  std::atomic<bool> parado{false};
  std::thread parador([&] {
    m->Parar();
    parado = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(parado) << "Parar returned while work was still running";
  r.Soltar();
  parador.join();
  EXPECT_EQ(r.Hechos(), 3);
  // A queue, not a stack: what waited ran in the order it came.
  EXPECT_EQ(r.Empezados(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(m->Hilos(), 0);
  bool corrio = false;
  EXPECT_FALSE(m->Encargar([&] { corrio = true; }));
  EXPECT_FALSE(corrio);
}

TEST(Manejadores, LosHilosOciososTerminan) {
  auto m = std::make_shared<Manejadores>(4, 20ms);
  std::atomic<int> hechos{0};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(m->Encargar([&] { ++hechos; }));
  const auto limite = std::chrono::steady_clock::now() + 10s;
  while ((hechos < 3 || m->Hilos() > 0) && std::chrono::steady_clock::now() < limite) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(hechos, 3);
  EXPECT_EQ(m->Hilos(), 0);
  // The pool still works after its threads have gone.
  ASSERT_TRUE(m->Encargar([&] { ++hechos; }));
  m->Parar();
  EXPECT_EQ(hechos, 4);
}

}  // namespace
}  // namespace bv::detalle
