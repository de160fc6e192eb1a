// On POSIX, SO_REUSEADDR only lets a restart bind past connections still in TIME_WAIT; two
// live listeners on the same address are still refused, which is the lock we rely on.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/escucha.h"

namespace bv::detalle {

void hacerExclusiva(boost::asio::ip::tcp::acceptor& a, boost::system::error_code& ec) {
  a.set_option(boost::asio::socket_base::reuse_address(true), ec);
}

namespace {
void alEjecutarCerrar(int fd) {
  const int banderas = ::fcntl(fd, F_GETFD);
  if (banderas >= 0) ::fcntl(fd, F_SETFD, banderas | FD_CLOEXEC);
}
}  // namespace

void noHeredable(boost::asio::ip::tcp::acceptor& a) { alEjecutarCerrar(a.native_handle()); }
void noHeredable(boost::asio::ip::tcp::socket& s) { alEjecutarCerrar(s.native_handle()); }

// Non-blocking from the start, as Asio makes it for its first wait anyway; its own waits for
// a synchronous call still work, since it waits whenever the system says "later".
void abrirNoHeredable(boost::asio::ip::tcp::socket& s, boost::system::error_code& ec) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) {
    ec.assign(errno, boost::system::system_category());
    return;
  }
  s.assign(boost::asio::ip::tcp::v4(), fd, ec);
  if (ec) ::close(fd);
}

// Beside Asio's back: its connect would wait on the poller even for a loopback connection
// that is already made, and then ask the socket twice whether it is.
bool conectarSinEsperar(boost::asio::ip::tcp::socket& s, const boost::asio::ip::tcp::endpoint& a,
                        boost::system::error_code& ec) {
  ec = {};
  if (::connect(s.native_handle(), a.data(), static_cast<socklen_t>(a.size())) == 0) return true;
  if (errno == EINPROGRESS || errno == EINTR) return true;  // it goes on by itself
  ec.assign(errno, boost::system::system_category());
  return false;
}

}  // namespace bv::detalle
