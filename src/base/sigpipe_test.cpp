#include "base/sigpipe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "base/sin_sigpipe_posix.h"

namespace bv {
namespace {

bool bloqueada() {
  sigset_t actual;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &actual);
  return sigismember(&actual, SIGPIPE) == 1;
}

bool pendiente() {
  sigset_t p;
  sigpending(&p);
  return sigismember(&p, SIGPIPE) == 1;
}

// Writes to a pipe nobody reads: the signal that would kill the process.
int escribirSinLector() {
  int t[2];
  if (::pipe(t) != 0) return -1;
  ::close(t[0]);
  errno = 0;
  const ssize_t n = ::write(t[1], "x", 1);
  const int err = n < 0 ? errno : 0;
  ::close(t[1]);
  return err;
}

TEST(SigpipeRetenido, LasEscriturasFallanSinSenalYAlFinalNoQuedaNadaPendiente) {
  std::thread([] {
    ASSERT_FALSE(bloqueada());
    {
      const SigpipeRetenido retenido;
      EXPECT_TRUE(sigpipeRetenido());
      {
        const SinSigpipe anidado;  // costs nothing, and leaves the hold as it was
      }
      EXPECT_TRUE(bloqueada());
      EXPECT_EQ(escribirSinLector(), EPIPE);
      EXPECT_EQ(escribirSinLector(), EPIPE);
      EXPECT_TRUE(pendiente());
      {
        const SigpipeRetenido interior;  // nested: the outer one keeps the hold
      }
      EXPECT_TRUE(bloqueada());
    }
    // Taken away before the mask came back, or the process would have died here.
    EXPECT_FALSE(sigpipeRetenido());
    EXPECT_FALSE(bloqueada());
    EXPECT_FALSE(pendiente());
  }).join();
}

}  // namespace
}  // namespace bv
