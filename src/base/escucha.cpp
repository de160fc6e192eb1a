/*
 * Takes a numeric address and a port through resolve, open, options, bind and listen on one
 * acceptor, and hands out the object only when the whole chain has succeeded. The first step to
 * fail ends it with an Error naming address and port. The loopback and the all-interfaces entry
 * points both go through this one routine. Order matters: the socket options are set after open,
 * which creates the socket, and before bind, which acts on them.
 */
#include "base/escucha.h"

#include <fmt/format.h>
#include <boost/asio/ip/v6_only.hpp>

namespace bv {

Resultado<std::unique_ptr<Escucha>> Escucha::Reclamar(std::string_view puerto) {
  return Abrir("127.0.0.1", puerto);
}

Resultado<std::unique_ptr<Escucha>> Escucha::Abrir(std::string_view direccion,
                                                   std::string_view puerto) {
  using boost::asio::ip::tcp;
  const auto fallo = [&](const boost::system::error_code& ec) {
    return Error(fmt::format("no se puede escuchar en {}:{}: {}", direccion, puerto, ec.message()));
  };
  // The resolver wraps numbers past 65535 around; refuse them as the port they are not.
  if (!puerto.empty() && puerto.find_first_not_of("0123456789") == std::string_view::npos &&
      (puerto.size() > 5 || std::stoul(std::string(puerto)) > 65535)) {
    // "70000" lands here by value and "123456" by length, which is tested first so that stoul
    // never meets a number too big to convert.
    return Error(fmt::format("no se puede escuchar en {}:{}: puerto no válido", direccion, puerto));
  }
  // The constructor is private, so make_unique cannot call it. From here on each early return
  // destroys e, and with it any open socket.
  std::unique_ptr<Escucha> e(new Escucha());
  boost::system::error_code ec;
  tcp::resolver resolutor(e->contexto_);
  const bool v6 = direccion.find(':') != std::string_view::npos;
  const auto destinos =
      resolutor.resolve(v6 ? tcp::v6() : tcp::v4(), std::string(direccion), std::string(puerto),
                        tcp::resolver::numeric_host | tcp::resolver::passive, ec);
  if (ec) return fallo(ec);
  if (destinos.empty())
    return fallo(boost::asio::error::make_error_code(boost::asio::error::not_found));
  const tcp::endpoint punto = destinos.begin()->endpoint();
  if (e->aceptor_.open(punto.protocol(), ec); ec) return fallo(ec);
  detalle::noHeredable(e->aceptor_);
  if (detalle::hacerExclusiva(e->aceptor_, ec); ec) return fallo(ec);
  if (v6 && punto.address().is_unspecified()) {
    // Both stacks on one socket; Windows and some BSDs start with IPv6 only.
    if (e->aceptor_.set_option(boost::asio::ip::v6_only(false), ec); ec) return fallo(ec);
  }
  if (e->aceptor_.bind(punto, ec); ec) return fallo(ec);
  if (e->aceptor_.listen(boost::asio::socket_base::max_listen_connections, ec); ec)
    return fallo(ec);
  return e;
}

Resultado<std::unique_ptr<Escucha>> Escucha::AbrirTodas(std::string_view puerto) {
  auto doble = Abrir("::", puerto);
  if (doble) return doble;
  // Only a system without IPv6 goes on with IPv4 alone; a taken port is the error it is.
  boost::system::error_code ec;
  boost::asio::io_context c;
  boost::asio::ip::tcp::socket prueba(c);
  // If a bare IPv6 socket opens, the system has the stack, so the first failure stands.
  if (prueba.open(boost::asio::ip::tcp::v6(), ec); !ec) return doble;
  return Abrir("0.0.0.0", puerto);
}

unsigned short Escucha::Puerto() const {
  boost::system::error_code ec;
  // On a closed acceptor this fails and the port reads as 0.
  const auto punto = aceptor_.local_endpoint(ec);
  return ec ? 0 : punto.port();
}

void Escucha::Cerrar() {
  boost::system::error_code ec;
  aceptor_.close(ec);
}

}  // namespace bv
