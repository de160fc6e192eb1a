#include "base/escucha.h"

#include <gtest/gtest.h>

#include "apoyo/proceso.h"

namespace bv {
namespace {

TEST(Escucha, ElPuertoEsDeUnoSolo) {
  auto primera = Escucha::Reclamar("0");
  ASSERT_TRUE(primera) << primera.error().Mensaje();
  const std::string puerto = std::to_string((*primera)->Puerto());
  EXPECT_TRUE(prueba::puertoOcupado((*primera)->Puerto()));

  // The second claim needs the real number: asking for "0" again would just get another free port.
  auto segunda = Escucha::Reclamar(puerto);
  ASSERT_FALSE(segunda);
  EXPECT_NE(segunda.error().Mensaje().find("127.0.0.1:" + puerto), std::string::npos);

  (*primera)->Cerrar();
  EXPECT_TRUE(Escucha::Reclamar(puerto));
}

// Every interface on both stacks: "localhost" answers at once through ::1 or 127.0.0.1, the
// IPv4 client seen as its IPv4-mapped address; and the port is as much ours on either stack.
TEST(Escucha, TodasLasInterfacesEnAmbasPilas) {
  namespace ip = boost::asio::ip;
  auto todas = Escucha::AbrirTodas("0");
  ASSERT_TRUE(todas) << todas.error().Mensaje();
  const unsigned short puerto = (*todas)->Puerto();
  boost::asio::io_context c;
  {
    ip::tcp::acceptor v6(c);
    boost::system::error_code ec;
    v6.open(ip::tcp::v6(), ec);
    // Opening a v6 socket can work on a machine without a ::1 address, so the probe binds to it as
    // well before deciding to skip.
    if (!ec) v6.bind(ip::tcp::endpoint(ip::address_v6::loopback(), 0), ec);
    if (ec) GTEST_SKIP() << "sin IPv6 en esta máquina";
  }
  for (const char* a : {"::1", "127.0.0.1"}) {
    ip::tcp::socket cliente(c);
    boost::system::error_code ec;
    // One thread can connect first and accept afterwards, because the system completes the
    // connection into the listener's queue.
    cliente.connect(ip::tcp::endpoint(ip::make_address(a), puerto), ec);
    ASSERT_FALSE(ec) << a << ": " << ec.message();
    ip::tcp::socket aceptado((*todas)->Contexto());
    (*todas)->Aceptor().accept(aceptado, ec);
    ASSERT_FALSE(ec) << ec.message();
    const ip::address remoto = aceptado.remote_endpoint().address();
    EXPECT_EQ(remoto.to_string(), std::string(a) == "::1" ? "::1" : "::ffff:127.0.0.1");
  }
  auto v4 = Escucha::Abrir("0.0.0.0", std::to_string(puerto));
  EXPECT_FALSE(v4);
  (*todas)->Cerrar();
  auto soloV4 = Escucha::Abrir("0.0.0.0", std::to_string(puerto));
  // soloV4 has to stay alive through the next check, where its hold on IPv4 alone must defeat the
  // dual-stack claim.
  ASSERT_TRUE(soloV4);
  EXPECT_FALSE(Escucha::AbrirTodas(std::to_string(puerto)));
}

TEST(Escucha, PuertosQueNoSonPuertos) {
  // 70000 is above 65535 and would become 4464 if cut to 16 bits; the zeros in front must not hide
  // that. "80 " and "12a" start with a valid number, so stopping at the first non-digit would let
  // them through.
  for (const char* p : {"abc", "70000", "0000070000", "-1", "80 ", "12a"}) {
    EXPECT_FALSE(Escucha::Reclamar(p)) << "\"" << p << "\"";
  }
}

}  // namespace
}  // namespace bv
