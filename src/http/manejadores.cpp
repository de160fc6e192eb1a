#include "http/manejadores.h"

#include <system_error>
#include <thread>

namespace bv::detalle {

bool Manejadores::Encargar(std::function<void()> trabajo) {
  std::lock_guard l(mu_);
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
  std::unique_lock l(mu_);
  parado_ = true;
  hay_.notify_all();
  fin_.wait(l, [&] { return hilos_ == 0; });
}

int Manejadores::Hilos() {
  std::lock_guard l(mu_);
  return hilos_;
}

void Manejadores::trabajar() {
  std::unique_lock l(mu_);
  for (;;) {
    ++libres_;
    const bool despierto = hay_.wait_for(l, ocioso_, [&] { return !cola_.empty() || parado_; });
    --libres_;
    if (!cola_.empty()) {
      auto trabajo = std::move(cola_.front());
      cola_.pop_front();
      l.unlock();
      trabajo();
      trabajo = nullptr;  // what it holds goes before the lock is taken again
      l.lock();
      continue;
    }
    if (parado_ || !despierto) break;
  }
  --hilos_;
  fin_.notify_all();
}

}  // namespace bv::detalle
