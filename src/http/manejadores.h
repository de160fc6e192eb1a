// The handler threads of a server: work handed over by the I/O threads runs here, where it
// may block. Threads start when work waits and none is idle, up to a maximum; an idle one
// ends after a while, so a burst leaves nothing behind.
// Ownership: shared with its threads, which are detached and hold it until they end.
// Threads: any thread may call it; mu_ guards the queue and the counts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/cerrojo.h"

namespace bv::detalle {

class Manejadores : public std::enable_shared_from_this<Manejadores> {
 public:
  // Created through make_shared only: each thread holds it.
  Manejadores(int max, std::chrono::milliseconds ocioso) : max_(max), ocioso_(ocioso) {}

  // False when the work cannot run: stopping, or no thread at all could be started.
  bool Encargar(std::function<void()> trabajo);
  // Lets the queued work run, then waits until every thread has ended.
  void Parar();
  int Hilos();

 private:
  void trabajar();

  const int max_;
  const std::chrono::milliseconds ocioso_;
  Cerrojo mu_;  // guards the queue and the counts below
  std::condition_variable hay_;
  std::condition_variable fin_;
  std::deque<std::function<void()>> cola_ BV_GUARDADO_POR(mu_);
  int hilos_ BV_GUARDADO_POR(mu_) = 0;
  int libres_ BV_GUARDADO_POR(mu_) = 0;
  bool parado_ BV_GUARDADO_POR(mu_) = false;
};

}  // namespace bv::detalle
