// A thread that writes to sockets all its life (a server's I/O thread) holds SIGPIPE back
// once, instead of around every write that cannot ask for MSG_NOSIGNAL (sendfile): while a
// `SigpipeRetenido` lives, the calling thread's SIGPIPE is blocked, a write to a peer that
// has gone fails with EPIPE, and `SinSigpipe` guards in this thread cost nothing. Its
// destruction takes away a SIGPIPE raised meanwhile and restores the thread's mask. The
// process-wide disposition is never changed.
//
// The thread that builds one must destroy it. Nothing on Windows, which has no SIGPIPE.
#pragma once

namespace bv {

class SigpipeRetenido {
 public:
  SigpipeRetenido();
  ~SigpipeRetenido();
  SigpipeRetenido(const SigpipeRetenido&) = delete;
  SigpipeRetenido& operator=(const SigpipeRetenido&) = delete;

 private:
  bool anterior_ = false;  // an outer one already held it
};

// Whether the calling thread holds SIGPIPE back through a `SigpipeRetenido`.
bool sigpipeRetenido();

}  // namespace bv
