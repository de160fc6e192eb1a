/*
 * Checks which proxy address, if any, is chosen for a scheme, host and port, and which spelling of
 * the environment variables supplies it. The first test passes hand-built settings to proxyPara,
 * so the environment plays no part; the second sets the variables and reads them back through
 * entornoProxy.
 */
#include "http/proxy.h"

#include <gtest/gtest.h>

#include "apoyo/temporal.h"

namespace bv {
namespace {

TEST(Proxy, EleccionPorEsquemaYExcepciones) {
  // In order: the proxy for https, the one for http, and the exceptions, where spaces after a
  // comma must not count.
  const EntornoProxy e{
      "http://ps:3128", "http://p:8080",
      "intranet.local, .tienda.es,10.0.0.0/8, 192.168.1.5,api.x:8443,*.comodin.es"};
  struct Caso {
    const char* esquema;
    const char* host;
    int puerto;
    const char* proxy;
  };
  // An exception with a port holds for that port alone: api.x skips the proxy on 8443 but not on
  // 443.
  const Caso casos[] = {
      {"https", "tpv.brevanto.es", 443, "http://ps:3128"},
      {"http", "tpv.brevanto.es", 80, "http://p:8080"},
      {"ftp", "tpv.brevanto.es", 21, ""},
      // Loopback never goes through a proxy.
      {"http", "localhost", 80, ""},
      {"http", "LOCALHOST", 80, ""},
      {"http", "tpv.localhost", 9181, ""},
      {"http", "127.0.0.1", 9181, ""},
      {"http", "127.9.9.9", 9181, ""},
      {"http", "[::1]", 9181, ""},
      // NO_PROXY.
      {"http", "intranet.local", 80, ""},
      {"http", "a.intranet.local", 80, ""},
      {"http", "xintranet.local", 80, "http://p:8080"},
      {"http", "tienda.es", 80, "http://p:8080"},  // ".tienda.es" covers only names under it
      {"http", "caja.tienda.es", 80, ""},
      {"http", "10.2.3.4", 80, ""},
      {"http", "11.2.3.4", 80, "http://p:8080"},
      {"http", "192.168.1.5", 80, ""},
      {"https", "api.x", 8443, ""},
      {"https", "api.x", 443, "http://ps:3128"},
      {"http", "a.comodin.es", 80, ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(proxyPara(e, c.esquema, c.host, c.puerto), c.proxy) << c.esquema << "://" << c.host;
  }
  EXPECT_EQ(proxyPara({"", "http://p:8080", "*"}, "http", "x.es", 80), "");
  // No exceptions here: the result is empty because https never falls back to the http proxy.
  EXPECT_EQ(proxyPara({"", "http://p:8080", ""}, "https", "x.es", 443), "");
}

TEST(Proxy, MayusculasAntesQueMinusculas) {
  prueba::VariableTemporal a("HTTPS_PROXY", "http://grande");
  prueba::VariableTemporal b("https_proxy", "http://chica");
  // Unset, so that a value from the machine running the test cannot hide the lowercase one.
  prueba::VariableTemporal c("HTTP_PROXY", std::nullopt);
  prueba::VariableTemporal d("http_proxy", "http://solo-chica");
  prueba::VariableTemporal e("NO_PROXY", std::nullopt);
  prueba::VariableTemporal f("no_proxy", "x.es");
  const EntornoProxy p = entornoProxy();
  EXPECT_EQ(p.https, "http://grande");
  EXPECT_EQ(p.http, "http://solo-chica");
  EXPECT_EQ(p.no, "x.es");
}

}  // namespace
}  // namespace bv
