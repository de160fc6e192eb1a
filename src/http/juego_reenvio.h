// What one forward from a handler thread works with (an I/O context for its blocking
// socket, a buffer for bodies, one for the backend's answer), lent from one forward to the
// next: setting up the system's poller and clearing 128 KiB for each page cost more than
// the page's headers. The sets are at most as many as forwards ever ran at once, kept for
// the whole process (never destroyed, as the objects made at start are not). Not
// thread_local: mingw-w64's runtime destroys a thread's thread_local objects after it has
// freed their storage, so every handler thread that ended after its idle time could take
// the program down with it (a read of freed memory while the context shut down).
// Threads: any; juegos_mu_ (in the .cpp) guards the idle sets.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstddef>
#include <memory>

namespace bv::detalle {

inline constexpr std::size_t kTrozoReenvio = 64 * 1024;

struct Juego {
  boost::asio::io_context io;
  std::unique_ptr<char[]> buf{new char[kTrozoReenvio]};
  boost::beast::flat_buffer entrada;
};

// One set for the length of a forward, given back at its end however it ends.
class Prestado {
 public:
  Prestado();
  ~Prestado();
  Prestado(const Prestado&) = delete;
  Prestado& operator=(const Prestado&) = delete;
  Juego* operator->() const { return j_.get(); }

 private:
  std::unique_ptr<Juego> j_;
};

}  // namespace bv::detalle
