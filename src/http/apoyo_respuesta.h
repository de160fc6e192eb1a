// Test support: the bytes a test's client got, read back as one HTTP answer and what came
// after it; and a loopback port where nothing listens. Test threads.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <limits>
#include <string>

namespace bv::prueba {

struct Leida {
  bool entera = false;  // a whole answer, its end where its length or last chunk says
  boost::beast::http::response<boost::beast::http::string_body> r;
  std::string sobra;  // the bytes after it
};

inline Leida leerRespuesta(const std::string& todo, bool head = false) {
  Leida l;
  boost::beast::http::response_parser<boost::beast::http::string_body> lector;
  lector.eager(true);
  lector.skip(head);
  lector.body_limit(std::numeric_limits<std::uint64_t>::max());
  boost::system::error_code ec;
  std::size_t n = 0;
  while (!ec && !lector.is_done() && n < todo.size())
    n += lector.put(boost::asio::buffer(todo.data() + n, todo.size() - n), ec);
  if (!ec && !lector.is_done()) lector.put_eof(ec);
  l.entera = !ec && lector.is_done();
  l.sobra = todo.substr(n);
  l.r = lector.release();
  return l;
}

// Free a moment ago; nothing listens there once this returns.
inline unsigned short puertoCerrado() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

}  // namespace bv::prueba
