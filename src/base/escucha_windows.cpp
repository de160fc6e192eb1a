// On Windows SO_REUSEADDR would let a second copy bind the same port; SO_EXCLUSIVEADDRUSE
// makes the port ours alone, which the single-instance lock needs.
#include <winsock2.h>
#include <windows.h>

#include "base/escucha.h"

namespace bv::detalle {

void hacerExclusiva(boost::asio::ip::tcp::acceptor& a, boost::system::error_code& ec) {
  using Exclusiva = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  a.set_option(Exclusiva(true), ec);
}

// Sockets are inheritable handles unless told otherwise.
void noHeredable(boost::asio::ip::tcp::acceptor& a) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(a.native_handle())),
                         HANDLE_FLAG_INHERIT, 0);
}
void noHeredable(boost::asio::ip::tcp::socket& s) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(s.native_handle())),
                         HANDLE_FLAG_INHERIT, 0);
}

void abrirNoHeredable(boost::asio::ip::tcp::socket& s, boost::system::error_code& ec) {
  s.open(boost::asio::ip::tcp::v4(), ec);
  if (!ec) noHeredable(s);
}

bool conectarSinEsperar(boost::asio::ip::tcp::socket&, const boost::asio::ip::tcp::endpoint&,
                        boost::system::error_code& ec) {
  ec = {};
  return false;
}

}  // namespace bv::detalle
