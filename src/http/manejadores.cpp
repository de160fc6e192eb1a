#include "http/manejadores.h"

#include <system_error>
#include <thread>

namespace bv::detalle {

bool Manejadores::Encargar(std::function<void()> trabajo) {
  Llave l(mu_);
  if (parado_) return false;
  cola_.push_back(std::move(trabajo));
  if (static_cast<int>(cola_.size()) > libres_ && hilos_ < max_) {
    try {
      std::thread([yo = shared_from_this()] { yo->trabajar(); }).detach();
      ++hilos_;
    } catch (const std::system_error&) {
      // Out of threads: the running ones will take it, unless there are none.
      if (hilos_ == 0) {
        cola_.pop_back();
        return false;
      }
    }
  }
  hay_.notify_one();
  return true;
}

void Manejadores::Parar() {
  Llave l(mu_);
  parado_ = true;
  hay_.notify_all();
  while (hilos_ != 0) l.Esperar(fin_);
}

int Manejadores::Hilos() {
  Llave l(mu_);
  return hilos_;
}

void Manejadores::trabajar() {
  Llave l(mu_);
  for (;;) {
    ++libres_;
    const auto hasta = std::chrono::steady_clock::now() + ocioso_;
    bool despierto = true;
    while (cola_.empty() && !parado_ && despierto) despierto = l.EsperarHasta(hay_, hasta);
    // Woken with work just as the idle time ran out: the work still counts.
    despierto = despierto || !cola_.empty() || parado_;
    --libres_;
    if (!cola_.empty()) {
      auto trabajo = std::move(cola_.front());
      cola_.pop_front();
      l.Soltar();
      trabajo();
      trabajo = nullptr;  // what it holds goes before the lock is taken again
      l.Tomar();
      continue;
    }
    if (parado_ || !despierto) break;
  }
  --hilos_;
  fin_.notify_all();
}

}  // namespace bv::detalle
