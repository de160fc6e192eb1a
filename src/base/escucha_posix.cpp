// On POSIX, SO_REUSEADDR only lets a restart bind past connections still in TIME_WAIT; two
// live listeners on the same address are still refused, which is the lock we rely on.
#include <fcntl.h>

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

}  // namespace bv::detalle
