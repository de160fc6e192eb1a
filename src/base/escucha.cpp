#include "base/escucha.h"

#include <fmt/format.h>

namespace bv {

Resultado<std::unique_ptr<Escucha>> Escucha::Reclamar(std::string_view puerto) { return Abrir("127.0.0.1", puerto); }

Resultado<std::unique_ptr<Escucha>> Escucha::Abrir(std::string_view direccion, std::string_view puerto) {
  using boost::asio::ip::tcp;
  const auto fallo = [&](const boost::system::error_code& ec) {
    return Error(fmt::format("no se puede escuchar en {}:{}: {}", direccion, puerto, ec.message()));
  };
  // The resolver wraps numbers past 65535 around; refuse them as the port they are not.
  if (!puerto.empty() && puerto.find_first_not_of("0123456789") == std::string_view::npos &&
      (puerto.size() > 5 || std::stoul(std::string(puerto)) > 65535)) {
    return Error(fmt::format("no se puede escuchar en {}:{}: puerto no válido", direccion, puerto));
  }
  std::unique_ptr<Escucha> e(new Escucha());
  boost::system::error_code ec;
  tcp::resolver resolutor(e->contexto_);
  const auto destinos = resolutor.resolve(tcp::v4(), std::string(direccion), std::string(puerto),
                                          tcp::resolver::numeric_host | tcp::resolver::passive, ec);
  if (ec) return fallo(ec);
  if (destinos.empty()) return fallo(boost::asio::error::make_error_code(boost::asio::error::not_found));
  const tcp::endpoint punto = destinos.begin()->endpoint();
  if (e->aceptor_.open(punto.protocol(), ec); ec) return fallo(ec);
  detalle::noHeredable(e->aceptor_);
  if (detalle::hacerExclusiva(e->aceptor_, ec); ec) return fallo(ec);
  if (e->aceptor_.bind(punto, ec); ec) return fallo(ec);
  if (e->aceptor_.listen(boost::asio::socket_base::max_listen_connections, ec); ec) return fallo(ec);
  return e;
}

unsigned short Escucha::Puerto() const {
  boost::system::error_code ec;
  const auto punto = aceptor_.local_endpoint(ec);
  return ec ? 0 : punto.port();
}

void Escucha::Cerrar() {
  boost::system::error_code ec;
  aceptor_.close(ec);
}

}  // namespace bv
