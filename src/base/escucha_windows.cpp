// On Windows SO_REUSEADDR would let a second copy bind the same port; SO_EXCLUSIVEADDRUSE
// makes the port ours alone, which the single-instance lock needs.
#include <winsock2.h>

#include "base/escucha.h"

namespace bv::detalle {

void hacerExclusiva(boost::asio::ip::tcp::acceptor& a, boost::system::error_code& ec) {
  using Exclusiva = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  a.set_option(Exclusiva(true), ec);
}

}  // namespace bv::detalle
