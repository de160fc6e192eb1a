#include "local_pos/red.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "base/escucha.h"

namespace bv {
namespace {

bool privada(const boost::asio::ip::address_v4& a) {
  const auto b = a.to_bytes();
  return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168);
}

}  // namespace

std::vector<std::string> direccionesParaTablets(const std::vector<DireccionInterfaz>& lista,
                                                int puerto) {
  std::vector<std::string> r;
  for (const auto& d : lista) {
    if (!d.conMascara) continue;
    boost::asio::ip::address_v4 v4;
    if (d.direccion.is_v4()) {
      v4 = d.direccion.to_v4();
    } else if (d.direccion.to_v6().is_v4_mapped()) {
      v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, d.direccion.to_v6());
    } else {
      continue;
    }
    if (!privada(v4)) continue;
    std::string url = "http://" + v4.to_string() + ":" + std::to_string(puerto);
    if (v4.to_bytes()[0] == 192) {
      r.insert(r.begin(), std::move(url));
    } else {
      r.push_back(std::move(url));
    }
  }
  return r;
}

int puertoLibre(int desde) {
  namespace ip = boost::asio::ip;
  boost::asio::io_context contexto;
  for (int p = desde < 1 ? 1 : desde; p < 65000; ++p) {
    ip::tcp::acceptor a(contexto);
    boost::system::error_code ec;
    a.open(ip::tcp::v4(), ec);
    if (ec) return 0;
    // The same rule as our real listeners, so "free" here means they can bind it.
    detalle::hacerExclusiva(a, ec);
    a.bind(ip::tcp::endpoint(ip::address_v4::any(), static_cast<unsigned short>(p)), ec);
    if (!ec) a.listen(1, ec);
    if (!ec) return p;
  }
  return 0;
}

bool puertoResponde(int puerto, Duracion limite) {
  namespace ip = boost::asio::ip;
  boost::asio::io_context contexto;
  ip::tcp::socket s(contexto);
  bool hecho = false;
  s.async_connect(ip::tcp::endpoint(ip::address_v4::loopback(), static_cast<unsigned short>(puerto)),
                  [&](const boost::system::error_code& ec) { hecho = !ec; });
  contexto.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(limite));
  return hecho;
}

}  // namespace bv
