#include <csignal>

#include <pthread.h>

#include "base/sigpipe.h"

namespace bv {

namespace {
thread_local bool tRetenido = false;
thread_local sigset_t tMascaraAntes;
}  // namespace

SigpipeRetenido::SigpipeRetenido() : anterior_(tRetenido) {
  if (anterior_) return;
  sigset_t tuberia;
  sigemptyset(&tuberia);
  sigaddset(&tuberia, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &tuberia, &tMascaraAntes);
  tRetenido = true;
}

SigpipeRetenido::~SigpipeRetenido() {
  if (anterior_) return;
  sigset_t tuberia;
  sigemptyset(&tuberia);
  sigaddset(&tuberia, SIGPIPE);
  // Only when the thread did not hold it back before: one that was pending then is not ours.
  if (sigismember(&tMascaraAntes, SIGPIPE) != 1) {
    const timespec cero{0, 0};
    while (::sigtimedwait(&tuberia, nullptr, &cero) == SIGPIPE) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &tMascaraAntes, nullptr);
  tRetenido = false;
}

bool sigpipeRetenido() { return tRetenido; }

}  // namespace bv
