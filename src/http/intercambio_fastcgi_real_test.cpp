// The FastCGI exchange against Debian's php-cgi as a FastCGI responder on loopback (a parent
// and two children it forks), with a script that shows what PHP saw: the request as PHP
// reads it, bodies both ways over several records, headers PHP writes, STDERR apart, a kept
// connection, and a child killed halfway through its answer. Each test stops the whole tree
// and checks that nothing of it is left.
#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/string.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "http/intercambio_fastcgi.h"
#include "http/parametros_cgi.h"
#include "http/php_cgi_real.h"

namespace bv {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

using prueba::hijosDe;
using prueba::PhpCgi;
using prueba::vive;

// What one exchange handed over, gathered by pedir. conCabeceras tells a head that arrived from a
// default-constructed one, and lets the callbacks check their order.
struct Visto {
  CabecerasSalientes cabeceras;
  bool conCabeceras = false;
  std::string cuerpo;
  RespuestaFastcgi respuesta;
};

// A minimal HTTP/1.1 request. The target goes in raw, still escaped, and the Host value is what
// SERVER_NAME and SERVER_PORT are later compared with.
CabecerasEntrantes peticion(http::verb metodo, const std::string& objetivo) {
  CabecerasEntrantes p;
  p.method(metodo);
  p.target(objetivo);
  p.version(11);
  p.set(http::field::host, "tpv.local:8080");
  return p;
}

// The peer address is made up, not the socket's own: its two halves must come back as REMOTE_ADDR
// and REMOTE_PORT. No body callback is set, so a test that sends one adds it afterwards.
PeticionFastcgi aFastcgi(const PhpCgi& php, const CabecerasEntrantes& p, bool mantener = false) {
  PeticionFastcgi f;
  f.mantener = mantener;
  f.parametros = parametrosCgi(p, "127.0.0.1:40123", DestinoCgi{php.raiz(), "/index.php"});
  return f;
}

// An exchange whose answer is kept whole; alTrozo sees each piece of the body as it comes.
Resultado<Visto> pedir(tcp::socket& s, const PeticionFastcgi& f,
                       const std::function<void(const std::string&)>& alTrozo = {}) {
  Visto v;
  auto r = intercambiarFastcgi(s, f,
                               ReceptorFastcgi{[&](CabecerasSalientes&& c) -> Hecho {
                                                 // The head may come only once, and the check on the
                                                 // body's side requires it to come first.
                                                 EXPECT_FALSE(v.conCabeceras);
                                                 v.cabeceras = std::move(c);
                                                 v.conCabeceras = true;
                                                 return {};
                                               },
                                               [&](std::string_view t) -> Hecho {
                                                 EXPECT_TRUE(v.conCabeceras);
                                                 v.cuerpo.append(t);
                                                 // Passes the whole body gathered so far, not just
                                                 // the new piece, so a caller can look for a line
                                                 // that was split between two pieces.
                                                 if (alTrozo) alTrozo(v.cuerpo);
                                                 return {};
                                               }});
  // On failure the partial answer is dropped with v; only alTrozo has seen it.
  if (!r) return r.error();
  v.respuesta = std::move(*r);
  return v;
}

// Reads the script's name=value lines. The cut is at the first '=', so
// "QUERY_STRING=modo=ver&q=a%20b" gives the name QUERY_STRING and the value "modo=ver&q=a%20b".
// Lines without '=' are skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> variables(const std::string& cuerpo) {
  std::map<std::string, std::string> m;
  std::istringstream lineas(cuerpo);
  for (std::string l; std::getline(lineas, l);) {
    const std::size_t igual = l.find('=');
    if (igual != std::string::npos) m[l.substr(0, igual)] = l.substr(igual + 1);
  }
  return m;
}

// Collects the values of a repeated field in the order they stand, ignoring the name's case; an
// absent field gives an empty vector.
std::vector<std::string> valores(const CabecerasSalientes& c, const char* nombre) {
  std::vector<std::string> r;
  for (const auto& campo : c) {
    if (boost::beast::iequals(campo.name_string(), nombre)) r.emplace_back(campo.value());
  }
  return r;
}

// GoogleTest builds the fixture anew for each test, so each has its own responder and a child
// killed in one cannot disturb another.
class FastcgiReal : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test tries to talk to a
  // responder that did not start.
  void SetUp() override { ASSERT_TRUE(php_.Listo()) << "php-cgi did not start"; }
  PhpCgi php_;
};

TEST_F(FastcgiReal, LoQueVePhpDeUnGet) {
  CabecerasEntrantes p = peticion(http::verb::get, "/index.php?modo=ver&q=a%20b");
  p.insert("X-Forwarded-For", "198.51.100.4");
  p.insert("X-Mi-Cabecera", "hola");
  p.insert("X_Rechazada", "no");
  p.insert("Proxy", "http://198.51.100.9:3128");
  p.insert(http::field::connection, "close");
  tcp::socket s = php_.Conectar();
  auto v = pedir(s, aFastcgi(php_, p));
  ASSERT_TRUE(v) << v.error().Mensaje();
  EXPECT_EQ(v->cabeceras.result_int(), 200u);
  EXPECT_EQ(valores(v->cabeceras, "Content-Type"),
            std::vector<std::string>{"text/plain;charset=UTF-8"});
  EXPECT_EQ(v->respuesta.fin.estadoAplicacion, 0u);
  EXPECT_EQ(v->respuesta.fin.estadoProtocolo, fastcgi::EstadoProtocolo::Completa);
  const auto m = variables(v->cuerpo);
  EXPECT_EQ(m.at("REQUEST_METHOD"), "GET");
  EXPECT_EQ(m.at("REQUEST_URI"), "/index.php?modo=ver&q=a%20b");
  EXPECT_EQ(m.at("QUERY_STRING"), "modo=ver&q=a%20b");
  EXPECT_EQ(m.at("HTTP_HOST"), "tpv.local:8080");
  EXPECT_EQ(m.at("SERVER_NAME"), "tpv.local");
  EXPECT_EQ(m.at("SERVER_PORT"), "8080");
  // The address the client sent stays first and the peer's own, without its port, is appended.
  EXPECT_EQ(m.at("HTTP_X_FORWARDED_FOR"), "198.51.100.4, 127.0.0.1");
  EXPECT_EQ(m.at("HTTP_X_MI_CABECERA"), "hola");
  EXPECT_EQ(m.at("REMOTE_ADDR"), "127.0.0.1");
  EXPECT_EQ(m.at("REMOTE_PORT"), "40123");
  EXPECT_EQ(m.at("SCRIPT_FILENAME"), php_.raiz() + "/index.php");
  EXPECT_EQ(m.at("SCRIPT_NAME"), "/index.php");
  EXPECT_EQ(m.at("PHP_SELF"), "/index.php");
  // CGI names turn hyphens into underscores, so X_Rechazada would reach PHP under the same name as
  // X-Rechazada. Proxy would become HTTP_PROXY, which many HTTP libraries read as their proxy
  // setting, and Connection concerns only the client's own connection.
  EXPECT_EQ(m.count("HTTP_X_RECHAZADA"), 0u);
  EXPECT_EQ(m.count("HTTP_PROXY"), 0u);
  EXPECT_EQ(m.count("HTTP_CONNECTION"), 0u);
  EXPECT_EQ(v->respuesta.errores, "");
}

TEST_F(FastcgiReal, UnPostDeVariosRegistrosVuelveEntero) {
  const std::string cuerpo = prueba::incomprimible(200 * 1000 + 7);
  CabecerasEntrantes p = peticion(http::verb::post, "/index.php?modo=eco");
  p.set(http::field::content_type, "application/octet-stream");
  p.set(http::field::content_length, std::to_string(cuerpo.size()));
  PeticionFastcgi f = aFastcgi(php_, p);
  std::size_t enviado = 0;
  int llamadas = 0;
  // Follows the contract of PeticionFastcgi::cuerpo: once everything is sent, n comes out 0 and
  // marks the end. The lambda holds references to locals, which outlive the exchange.
  f.cuerpo = [&](char* destino, std::size_t max) -> Resultado<std::size_t> {
    ++llamadas;
    const std::size_t n = std::min(max, cuerpo.size() - enviado);
    std::copy_n(cuerpo.data() + enviado, n, destino);
    enviado += n;
    return n;
  };
  tcp::socket s = php_.Conectar();
  auto v = pedir(s, f);
  ASSERT_TRUE(v) << v.error().Mensaje();
  // A record holds at most 65535 bytes, so 200007 bytes need three full pieces and a fourth with
  // the rest; the fifth call returns 0.
  EXPECT_GE(llamadas, 5) << "the body went in one record";
  EXPECT_EQ(v->cabeceras.result_int(), 200u);
  EXPECT_EQ(v->cuerpo.size(), cuerpo.size());
  EXPECT_TRUE(v->cuerpo == cuerpo);
}

TEST_F(FastcgiReal, CabecerasQueEscribePhp) {
  tcp::socket s1 = php_.Conectar();
  auto redirigida =
      pedir(s1, aFastcgi(php_, peticion(http::verb::get, "/index.php?modo=redirigir")));
  ASSERT_TRUE(redirigida) << redirigida.error().Mensaje();
  EXPECT_EQ(redirigida->cabeceras.result_int(), 302u);
  EXPECT_EQ(valores(redirigida->cabeceras, "Location"), std::vector<std::string>{"/otra?x=1"});

  // A new connection, because the first request did not ask to keep its own and the responder
  // closes it after answering.
  tcp::socket s2 = php_.Conectar();
  auto galletas = pedir(s2, aFastcgi(php_, peticion(http::verb::get, "/index.php?modo=galletas")));
  ASSERT_TRUE(galletas) << galletas.error().Mensaje();
  EXPECT_EQ(galletas->cabeceras.result_int(), 201u);
  EXPECT_EQ(galletas->cabeceras.reason(), "Creada");
  // Each cookie must stay a field of its own, in the order written: Set-Cookie values cannot be
  // joined with commas as other repeated fields can.
  EXPECT_EQ(valores(galletas->cabeceras, "Set-Cookie"),
            (std::vector<std::string>{"a=1", "b=2; path=/ventas", "c=3"}));
  EXPECT_EQ(valores(galletas->cabeceras, "X-Entre"), std::vector<std::string>{"medio"});
  // PHP gives its status to the gateway in a Status field; it must turn into the result and reason
  // checked above and not remain among the fields.
  EXPECT_EQ(valores(galletas->cabeceras, "Status"), std::vector<std::string>{});
  EXPECT_EQ(galletas->cuerpo, "hecho");
}

TEST_F(FastcgiReal, CuerpoGrandeEnTrozos) {
  constexpr int kLineas = 60000;  // 540 kB
  tcp::socket s = php_.Conectar();
  int trozos = 0;
  auto v = pedir(s,
                 aFastcgi(php_, peticion(http::verb::get,
                                         fmt::format("/index.php?modo=grande&lineas={}", kLineas))),
                 [&](const std::string&) { ++trozos; });
  ASSERT_TRUE(v) << v.error().Mensaje();
  std::string esperado;
  // Every line is 9 bytes, such as "00000007\n", so a lost, repeated or swapped piece shows up in
  // the comparison.
  for (int i = 0; i < kLineas; ++i) esperado += fmt::format("{:08d}\n", i);
  EXPECT_EQ(v->cuerpo.size(), esperado.size());
  EXPECT_TRUE(v->cuerpo == esperado);
  // 540000 bytes fit neither in one record nor in one read of the exchange's buffer, so several
  // calls are certain if pieces are passed on as they come.
  EXPECT_GT(trozos, 1) << "the body came in one piece, not streamed";
}

TEST_F(FastcgiReal, ConexionMantenidaYCerrada) {
  tcp::socket s = php_.Conectar();
  // Both rounds use the same request id on the same socket: one request at a time, each sent after
  // the previous answer has been read to its end.
  for (int i = 0; i < 2; ++i) {
    auto v = pedir(s, aFastcgi(php_, peticion(http::verb::get, "/index.php?modo=galletas"), true));
    ASSERT_TRUE(v) << i << ": " << v.error().Mensaje();
    EXPECT_EQ(v->cuerpo, "hecho") << i;
  }
  // Without the flag the responder closes its end after the answer.
  auto ultima = pedir(s, aFastcgi(php_, peticion(http::verb::get, "/index.php?modo=galletas")));
  ASSERT_TRUE(ultima) << ultima.error().Mensaje();
  char c;
  boost::system::error_code ec;
  // Blocks until the responder closes. Getting eof also shows that the exchange left no byte of
  // the answer unread, since a leftover byte would make this read succeed.
  s.read_some(asio::buffer(&c, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
}

TEST_F(FastcgiReal, ErroresAparte) {
  tcp::socket s = php_.Conectar();
  auto v = pedir(s, aFastcgi(php_, peticion(http::verb::get, "/index.php?modo=errores")));
  ASSERT_TRUE(v) << v.error().Mensaje();
  // Exact equality matters here: a STDERR record taken for output would add its text to the body.
  EXPECT_EQ(v->cuerpo, "cuerpo");
  EXPECT_NE(v->respuesta.errores.find("primer aviso"), std::string::npos) << v->respuesta.errores;
  EXPECT_NE(v->respuesta.errores.find("segundo aviso"), std::string::npos) << v->respuesta.errores;
}

TEST_F(FastcgiReal, ErrorFatalYHead) {
  tcp::socket s1 = php_.Conectar();
  auto fatal = pedir(s1, aFastcgi(php_, peticion(http::verb::get, "/index.php?modo=fatal")));
  // A script that dies is still a finished exchange for FastCGI: the end record arrives, so the
  // failure shows in the status and not as an error.
  ASSERT_TRUE(fatal) << fatal.error().Mensaje();
  // Debian's php-cgi shows no errors: a 500 with what the script wrote before, the error
  // on STDERR.
  EXPECT_EQ(fatal->cabeceras.result_int(), 500u);
  EXPECT_EQ(fatal->cuerpo, "antes");
  EXPECT_NE(fatal->respuesta.errores.find("no_existe"), std::string::npos)
      << fatal->respuesta.errores;

  tcp::socket s2 = php_.Conectar();
  auto head = pedir(s2, aFastcgi(php_, peticion(http::verb::head, "/index.php?modo=galletas")));
  ASSERT_TRUE(head) << head->cuerpo;
  // The same status that this mode gives to a GET, where the body would be "hecho".
  EXPECT_EQ(head->cabeceras.result_int(), 201u);
  // PHP sends no body to HEAD: the script runs, its output is dropped.
  EXPECT_EQ(head->cuerpo, "");
}

TEST_F(FastcgiReal, HijoMuertoEsCorte) {
  tcp::socket s = php_.Conectar();
  pid_t matado = 0;
  auto v = pedir(s, aFastcgi(php_, peticion(http::verb::get, "/index.php?modo=lento")),
                 [&](const std::string& cuerpo) {
                   // Waits for the newline so that the pid is complete: with "12" received out of
                   // "1234\n", another process would be signalled. The first test keeps later
                   // pieces from killing again.
                   if (matado != 0 || cuerpo.find('\n') == std::string::npos) return;
                   matado = static_cast<pid_t>(std::stol(cuerpo));
                   ::kill(matado, SIGKILL);
                 });
  ASSERT_NE(matado, 0) << "the child's pid never came";
  ASSERT_FALSE(v) << "a cut answer taken as whole: " << v->cuerpo;
  // The error arrives wrapped with its own message, so it is matched against the sentinel and not
  // by text.
  EXPECT_TRUE(es(v.error(), fastcgiCortado())) << v.error().Mensaje();
  // The parent forks another in its place.
  EXPECT_TRUE(prueba::esperarA(
      [&] {
        const auto ahora = hijosDe(php_.Pid());
        // The count alone could hold while the dead child is still listed, so its pid must be gone
        // as well.
        return ahora.size() == 2 && std::find(ahora.begin(), ahora.end(), matado) == ahora.end();
      },
      10s));
}

}  // namespace
}  // namespace bv
