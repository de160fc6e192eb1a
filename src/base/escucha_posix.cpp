// On POSIX, SO_REUSEADDR only lets a restart bind past connections still in TIME_WAIT; two
// live listeners on the same address are still refused, which is the lock we rely on.
#include "base/escucha.h"

namespace bv::detalle {

void hacerExclusiva(boost::asio::ip::tcp::acceptor& a, boost::system::error_code& ec) {
  a.set_option(boost::asio::socket_base::reuse_address(true), ec);
}

}  // namespace bv::detalle
