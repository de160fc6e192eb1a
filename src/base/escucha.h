// A claimed TCP listening port, for an HTTP server to accept on. The status port is one on
// 127.0.0.1 that doubles as the single-instance lock; whoever holds the `Escucha` holds the
// port. The socket is never inherited by programs we start. Not thread-safe: created,
// closed and handed over on one thread (then the server owns it).
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

class Escucha {
 public:
  // Listens on 127.0.0.1 at puerto, taken as given (a number, or whatever the system
  // resolver accepts as a service); anything that prevents listening is an error.
  static Resultado<std::unique_ptr<Escucha>> Reclamar(std::string_view puerto);
  // The same on another local address given as digits ("0.0.0.0": every interface, as a
  // server for the shop's network listens).
  static Resultado<std::unique_ptr<Escucha>> Abrir(std::string_view direccion,
                                                   std::string_view puerto);
  // Every interface on both stacks: one socket on "::" that takes IPv4 too (as IPv4-mapped
  // addresses), so that "localhost" answers at once whether it resolves to ::1 or to
  // 127.0.0.1; "0.0.0.0" alone where the system has no IPv6.
  static Resultado<std::unique_ptr<Escucha>> AbrirTodas(std::string_view puerto);

  boost::asio::io_context& Contexto() { return contexto_; }
  boost::asio::ip::tcp::acceptor& Aceptor() { return aceptor_; }
  // The port actually bound (useful when "0" was asked for).
  unsigned short Puerto() const;
  // Releases the port at once.
  void Cerrar();

 private:
  Escucha() : aceptor_(contexto_) {}

  boost::asio::io_context contexto_;
  boost::asio::ip::tcp::acceptor aceptor_;
};

namespace detalle {
// The platform's way of making a listening address exclusive to one socket.
void hacerExclusiva(boost::asio::ip::tcp::acceptor& a, boost::system::error_code& ec);
// Keeps a socket from being inherited by programs we start (a browser that outlives us
// would otherwise hold the port).
void noHeredable(boost::asio::ip::tcp::acceptor& a);
void noHeredable(boost::asio::ip::tcp::socket& s);
// Opens s for IPv4, not inherited, in one step where the platform has one. Asio's
// synchronous calls on it still wait as usual.
void abrirNoHeredable(boost::asio::ip::tcp::socket& s, boost::system::error_code& ec);
// Starts connecting s, opened by `abrirNoHeredable`, to a. True: the caller may write at
// once, because a write on a connection still being made waits for it and fails as the
// connection would (POSIX); a loopback connection is mostly made before the call returns,
// so the request goes out without a turn through the poller. False with ec clear: connect
// it asynchronously (Windows, whose writes on an unconnected socket fail). False with ec
// set: it failed.
bool conectarSinEsperar(boost::asio::ip::tcp::socket& s, const boost::asio::ip::tcp::endpoint& a,
                        boost::system::error_code& ec);
}  // namespace detalle

}  // namespace bv
