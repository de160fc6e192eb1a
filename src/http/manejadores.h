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
  std::mutex mu_;
  std::condition_variable hay_;
  std::condition_variable fin_;
  std::deque<std::function<void()>> cola_;
  int hilos_ = 0;
  int libres_ = 0;
  bool parado_ = false;
};

}  // namespace bv::detalle
