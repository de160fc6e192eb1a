#include "http/url.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Url, Partes) {
  auto u = analizarUrl("HTTP://usuario:clave@127.0.0.1:9181/ruta?x=1");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->esquema, "http");
  EXPECT_EQ(u->host, "127.0.0.1");
  EXPECT_EQ(u->puerto, "9181");
  EXPECT_EQ(u->puertoEfectivo, 9181);
  u = analizarUrl("https://tpv.brevanto.es");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->puerto, "");
  EXPECT_EQ(u->puertoEfectivo, 443);
  u = analizarUrl("http://[::1]:8080/");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "[::1]");
  EXPECT_EQ(hostSinCorchetes(u->host), "::1");
  for (const char* malo : {"", "/ruta", "tpv.brevanto.es", "http://", "http://a:99999/"}) {
    EXPECT_FALSE(analizarUrl(malo)) << malo;
  }
}

}  // namespace
}  // namespace bv
