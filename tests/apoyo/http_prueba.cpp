/*
 * Writes one HTTP/1.1 request by hand over a blocking loopback socket and lets Beast parse the
 * answer, so the caller's headers go out as listed. The status reader is built on that call and
 * turns a refused connection into an empty object.
 */
#include "apoyo/http_prueba.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace bv::prueba {

RespuestaPrueba pedirHttp(unsigned short puerto, const std::string& metodo,
                          const std::string& objetivo,
                          const std::vector<std::pair<std::string, std::string>>& cabeceras,
                          const std::string& cuerpo) {
  namespace asio = boost::asio;
  asio::io_context ctx;
  asio::ip::tcp::socket s(ctx);
  s.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), puerto));
  std::string bytes = metodo + " " + objetivo + " HTTP/1.1\r\n";
  for (const auto& [k, v] : cabeceras) bytes += k + ": " + v + "\r\n";
  bytes +=
      "Content-Length: " + std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n" + cuerpo;
  asio::write(s, asio::buffer(bytes));
  boost::beast::flat_buffer b;
  RespuestaPrueba r;
  boost::system::error_code ec;
  boost::beast::http::response_parser<boost::beast::http::string_body> lector;
  // An answer to HEAD may announce a Content-Length but carries no body; without the skip the read
  // would wait for bytes that never come.
  lector.skip(metodo == "HEAD");
  boost::beast::http::read(s, b, lector, ec);
  return lector.release();
}

nlohmann::json estadoDelPrograma(unsigned short puerto) {
  try {
    auto r =
        pedirHttp(puerto, "GET", "/estado.json", {{"Host", "127.0.0.1:" + std::to_string(puerto)}});
    // With exceptions off, bad JSON gives a discarded value, which is not an object either.
    auto j = nlohmann::json::parse(r.body(), nullptr, false);
    return j.is_object() ? j : nlohmann::json::object();
  } catch (const std::exception&) {
    return nlohmann::json::object();
  }
}

}  // namespace bv::prueba
