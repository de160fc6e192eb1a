// The CGI parameters of a request: the request line, Host and the client's address, the
// headers the application sees as the HTTP forward shows them, and the names kept out.
#include "http/parametros_cgi.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bv {
namespace {

// Fails the test when a variable appears twice, which a plain copy into a map would hide. Every
// test that reads its result through here checks that as well.
std::map<std::string, std::string> comoMapa(const fastcgi::ParesCgi& pares) {
  std::map<std::string, std::string> m;
  for (const auto& [n, v] : pares) {
    EXPECT_TRUE(m.emplace(n, v).second) << n << " twice";
  }
  return m;
}

// A head with no headers at all, not even Host. Beast writes versions as major times ten plus
// minor, so 11 is HTTP/1.1.
CabecerasEntrantes peticion(http::verb metodo, const std::string& objetivo) {
  CabecerasEntrantes p;
  p.method(metodo);
  p.target(objetivo);
  p.version(11);
  return p;
}

// The third member stays empty, so SCRIPT_NAME is the script that really runs and PATH_INFO is not
// set.
constexpr DestinoCgi kDestino{"/srv/app", "/local/router.php"};

TEST(ParametrosCgi, LineaDePeticionYDirecciones) {
  CabecerasEntrantes p = peticion(http::verb::get, "/ventas/lista.php?desde=1&q=a%20b");
  p.set(http::field::host, "tpv.local:8080");
  const auto m = comoMapa(parametrosCgi(p, "203.0.113.7:51234", kDestino));
  // The whole map is compared, so an unexpected extra variable fails as much as a missing one. The
  // query is what follows the first '?', still percent-encoded, while REQUEST_URI keeps the target
  // complete.
  const std::map<std::string, std::string> esperados{
      {"GATEWAY_INTERFACE", "CGI/1.1"},
      {"SERVER_SOFTWARE", "Brevanto TPV"},
      {"SERVER_PROTOCOL", "HTTP/1.1"},
      {"SERVER_NAME", "tpv.local"},
      {"SERVER_PORT", "8080"},
      {"REQUEST_METHOD", "GET"},
      {"REQUEST_URI", "/ventas/lista.php?desde=1&q=a%20b"},
      {"QUERY_STRING", "desde=1&q=a%20b"},
      {"DOCUMENT_ROOT", "/srv/app"},
      {"SCRIPT_NAME", "/local/router.php"},
      {"SCRIPT_FILENAME", "/srv/app/local/router.php"},
      {"REMOTE_ADDR", "203.0.113.7"},
      {"REMOTE_PORT", "51234"},
      {"REDIRECT_STATUS", "200"},
      {"HTTP_HOST", "tpv.local:8080"},
      {"HTTP_X_FORWARDED_FOR", "203.0.113.7"},
  };
  EXPECT_EQ(m, esperados);
}

// A router shown as the built-in server shows it: the script named, the decoded path after
// it, nothing after the script itself.
TEST(ParametrosCgi, ElEnrutadorComoLoMuestraElServidorIntegrado) {
  // With a third member, SCRIPT_NAME shows that name, but SCRIPT_FILENAME still joins the folder
  // and the router, which is what runs.
  const DestinoCgi router{"/srv/app", "/local/router.php", "/index.php"};
  // Each pair is a target and the PATH_INFO expected for it, where "" stands for none. "/a%20b/c"
  // gives "/a b/c", since the path is decoded there.
  for (const auto& [objetivo, ruta] : std::vector<std::pair<std::string, std::string>>{
           {"/Tpv?x=1", "/Tpv"}, {"/a%20b/c", "/a b/c"}, {"/index.php?x", ""}, {"/", ""}}) {
    const auto m =
        comoMapa(parametrosCgi(peticion(http::verb::get, objetivo), "1.2.3.4:5", router));
    EXPECT_EQ(m.at("SCRIPT_NAME"), "/index.php") << objetivo;
    EXPECT_EQ(m.at("SCRIPT_FILENAME"), "/srv/app/local/router.php") << objetivo;
    // A missing variable reads as "" here, and at() alone would throw for it.
    EXPECT_EQ(m.count("PATH_INFO") ? m.at("PATH_INFO") : "", ruta) << objetivo;
  }
}

TEST(ParametrosCgi, AnfitrionesYClientes) {
  // Brackets are removed and the port comes after them: "[::1]:8443" gives "::1" and "8443". A
  // bare "::1" has several colons, so it is taken whole as an address with no port. A missing port
  // becomes "80" for the server but stays empty for the client.
  const struct {
    const char* host;  // nullptr: none
    int version;
    const char* cliente;
    const char* nombre;
    const char* puerto;
    const char* remoto;
    const char* puertoRemoto;
    const char* protocolo;
  } casos[] = {
      {"[::1]:8443", 11, "[::1]:40000", "::1", "8443", "::1", "40000", "HTTP/1.1"},
      {"tpv.local", 10, "127.0.0.1:1", "tpv.local", "80", "127.0.0.1", "1", "HTTP/1.0"},
      {"[fe80::1]", 11, "::1", "fe80::1", "80", "::1", "", "HTTP/1.1"},
      {nullptr, 10, "127.0.0.1", "", "80", "127.0.0.1", "", "HTTP/1.0"},
  };
  for (const auto& c : casos) {
    CabecerasEntrantes p = peticion(http::verb::get, "/");
    // Replaces the 11 set by peticion(): 10 / 10 and 10 % 10 give "HTTP/1.0".
    p.version(c.version);
    if (c.host) p.set(http::field::host, c.host);
    const auto m = comoMapa(parametrosCgi(p, c.cliente, kDestino));
    EXPECT_EQ(m.at("SERVER_NAME"), c.nombre) << c.cliente;
    EXPECT_EQ(m.at("SERVER_PORT"), c.puerto) << c.cliente;
    EXPECT_EQ(m.at("REMOTE_ADDR"), c.remoto) << c.cliente;
    EXPECT_EQ(m.at("REMOTE_PORT"), c.puertoRemoto) << c.cliente;
    // No row sends X-Forwarded-For, so the variable is the client's address alone, without its
    // port.
    EXPECT_EQ(m.at("HTTP_X_FORWARDED_FOR"), c.remoto) << c.cliente;
    EXPECT_EQ(m.at("SERVER_PROTOCOL"), c.protocolo) << c.cliente;
    EXPECT_EQ(m.at("QUERY_STRING"), "");
    // SERVER_NAME is set even without Host, as an empty string, but HTTP_HOST exists only when the
    // header came.
    EXPECT_EQ(m.count("HTTP_HOST"), c.host ? 1u : 0u);
  }
}

TEST(ParametrosCgi, CabecerasComoLasVeElReenvio) {
  CabecerasEntrantes p = peticion(http::verb::post, "/guardar.php");
  p.set(http::field::host, "localhost:8080");
  // Naming X-Salto here is what removes that header below. Names are compared in small letters, so
  // its capitals make no difference.
  p.insert(http::field::connection, "keep-alive, X-Salto");
  p.insert("X-Salto", "solo este tramo");
  p.insert(http::field::keep_alive, "timeout=5");
  p.insert(http::field::te, "trailers");
  p.insert(http::field::upgrade, "websocket");
  p.insert(http::field::proxy_authorization, "Basic eDp5");
  p.insert(http::field::expect, "100-continue");
  p.insert(http::field::content_type, "application/x-www-form-urlencoded");
  p.insert(http::field::content_length, "12");
  // insert adds a second field where set would replace the first, which is how this request gets
  // its repeated headers.
  p.insert(http::field::accept, "text/html");
  p.insert(http::field::accept, "*/*");
  // Repeated cookies are joined with "; ", the separator inside a Cookie header; other repeated
  // headers use ", ".
  p.insert(http::field::cookie, "a=1");
  p.insert(http::field::cookie, "b=2");
  p.insert("X-Forwarded-For", "198.51.100.1");
  p.insert("X-Forwarded-For", "198.51.100.2");
  p.insert("X-Mi-Cabecera", "valor: con dos puntos");
  // Differs from the previous name only in its letters' case, so both values go to
  // HTTP_X_MI_CABECERA in the order they came.
  p.insert("x-mi-cabecera", "otro");
  p.insert("X-Cuenta-9", "9");
  const auto m = comoMapa(parametrosCgi(p, "127.0.0.1:5000", kDestino));
  EXPECT_EQ(m.at("CONTENT_TYPE"), "application/x-www-form-urlencoded");
  EXPECT_EQ(m.at("CONTENT_LENGTH"), "12");
  EXPECT_EQ(m.at("HTTP_ACCEPT"), "text/html, */*");
  EXPECT_EQ(m.at("HTTP_COOKIE"), "a=1; b=2");
  // The first one, as the forward keeps it, with the client appended.
  EXPECT_EQ(m.at("HTTP_X_FORWARDED_FOR"), "198.51.100.1, 127.0.0.1");
  EXPECT_EQ(m.at("HTTP_X_MI_CABECERA"), "valor: con dos puntos, otro");
  EXPECT_EQ(m.at("HTTP_X_CUENTA_9"), "9");
  EXPECT_EQ(m.at("REQUEST_METHOD"), "POST");
  // Content-Type and Content-Length are in this list because they have already become CONTENT_TYPE
  // and CONTENT_LENGTH, and must not appear a second time with the HTTP_ prefix.
  for (const char* fuera :
       {"HTTP_CONNECTION", "HTTP_X_SALTO", "HTTP_KEEP_ALIVE", "HTTP_TE", "HTTP_UPGRADE",
        "HTTP_PROXY_AUTHORIZATION", "HTTP_EXPECT", "HTTP_CONTENT_TYPE", "HTTP_CONTENT_LENGTH"}) {
    EXPECT_EQ(m.count(fuera), 0u) << fuera;
  }
}

TEST(ParametrosCgi, NombresQueNoPasan) {
  CabecerasEntrantes p = peticion(http::verb::get, "/");
  p.insert("X-A-B", "con guiones");
  p.insert("X_A_B", "con rayas bajas");  // would land on HTTP_X_A_B too
  p.insert("X.A", "punto");
  p.insert("Proxy", "http://198.51.100.9:3128");  // PHP's clients would take it as their proxy
  // The name is lowered before it is compared, so both spellings are left out.
  p.insert("proxy", "http://198.51.100.9:3128");
  // Only the exact name is refused, not every name that begins with it.
  p.insert("Proxy-Algo", "pasa");
  const auto m = comoMapa(parametrosCgi(p, "127.0.0.1:5000", kDestino));
  // Had the name with underscores passed, this value would be "con guiones, con rayas bajas".
  EXPECT_EQ(m.at("HTTP_X_A_B"), "con guiones");
  EXPECT_EQ(m.at("HTTP_PROXY_ALGO"), "pasa");
  EXPECT_EQ(m.count("HTTP_PROXY"), 0u);
  // Looks through every variable, so a refused header is also noticed if it came out under some
  // other name.
  for (const auto& [n, v] : m) {
    EXPECT_EQ(n.find('.'), std::string::npos) << n;
    EXPECT_NE(v, "con rayas bajas") << n;
  }
}

TEST(ParametrosCgi, LargoDeUnCuerpoTroceado) {
  CabecerasEntrantes p = peticion(http::verb::post, "/subir.php");
  p.insert(http::field::transfer_encoding, "chunked");
  // Without Content-Length and without a length from the caller, the variable is left out instead
  // of being set to zero.
  EXPECT_EQ(comoMapa(parametrosCgi(p, "127.0.0.1:1", kDestino)).count("CONTENT_LENGTH"), 0u);
  // The same head with the length the caller counted after reading the chunks: 300000 becomes
  // CONTENT_LENGTH. A Content-Length header, had there been one, would have taken precedence.
  const auto m = comoMapa(parametrosCgi(p, "127.0.0.1:1", kDestino, 300000));
  EXPECT_EQ(m.at("CONTENT_LENGTH"), "300000");
  EXPECT_EQ(m.count("HTTP_TRANSFER_ENCODING"), 0u);
}

}  // namespace
}  // namespace bv
