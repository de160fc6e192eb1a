// Writing to a pipe or socket whose reader has gone raises SIGPIPE, which kills the process
// unless handled; the program never changes the process-wide disposition. While one of
// these lives, SIGPIPE is held back in the calling thread, and one raised meanwhile is taken
// away before the thread's mask is restored, so the write just fails with EPIPE.
//
// POSIX only; the thread that builds it must destroy it. Costs nothing in a thread that holds
// SIGPIPE back for good (`SigpipeRetenido`).
#pragma once

#include <csignal>

#include <pthread.h>

#include "base/sigpipe.h"

namespace bv {

class SinSigpipe {
 public:
  SinSigpipe() : libre_(sigpipeRetenido()) {
    if (libre_) return;
    sigemptyset(&tuberia_);
    sigaddset(&tuberia_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &tuberia_, &antes_);
    sigset_t pendientes;
    sigpending(&pendientes);
    yaPendiente_ = sigismember(&pendientes, SIGPIPE) == 1;
  }
  ~SinSigpipe() {
    if (libre_) return;
    if (!yaPendiente_) {
      sigset_t pendientes;
      sigpending(&pendientes);
      if (sigismember(&pendientes, SIGPIPE) == 1) {
        const timespec cero{0, 0};
        ::sigtimedwait(&tuberia_, nullptr, &cero);
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &antes_, nullptr);
  }
  SinSigpipe(const SinSigpipe&) = delete;
  SinSigpipe& operator=(const SinSigpipe&) = delete;

 private:
  sigset_t tuberia_;
  sigset_t antes_;
  bool yaPendiente_ = false;
  const bool libre_;  // the thread already holds SIGPIPE back
};

}  // namespace bv
