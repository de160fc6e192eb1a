// Background priority for work the shop must not feel (the backup's dump and packing): the
// lowest CPU priority and the idle I/O class, so that the tills' requests always go first.
// A thread is put there by itself (`hiloEnSegundoPlano`); a child process is born there
// when its `Orden` asks (`Orden::segundoPlano`, base/proceso.h). On Linux an unprivileged
// process cannot raise a thread's CPU priority again, so background work runs on a thread
// of its own (`enSegundoPlano`) that ends with it; there, every child it starts is born in
// the background too (on Windows only those whose `Orden` asks). Any thread; no shared state.
#pragma once

#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

#include "base/resultado.h"

namespace bv {

// Puts the calling thread at background priority. Linux: nice 19, the idle scheduling class
// and the idle I/O class for this thread only. Windows: THREAD_MODE_BACKGROUND_BEGIN (CPU,
// I/O and memory priority). Errors: the system refused (the thread then runs as before).
Hecho hiloEnSegundoPlano();

// Runs trabajo on a thread of its own at background priority and waits for its result. When
// no thread can be started, or the system refuses the priority, the work still runs, at
// normal priority (a backup that is felt is better than none).
template <typename F>
std::invoke_result_t<F&> enSegundoPlano(F&& trabajo) {
  std::optional<std::invoke_result_t<F&>> r;
  try {
    std::thread hilo([&] {
      (void)hiloEnSegundoPlano();
      r.emplace(trabajo());
    });
    hilo.join();
  } catch (const std::system_error&) {
    // No thread to spare: below.
  }
  if (!r) r.emplace(trabajo());
  return std::move(*r);
}

namespace detalle {
// Linux, after a background child has started: what it could not inherit from the thread
// that started it (the weight of the session it leads). Best effort. The Windows process
// layer gives the child its class when it creates it.
void hijoEnSegundoPlano(long pid);
}  // namespace detalle

}  // namespace bv
