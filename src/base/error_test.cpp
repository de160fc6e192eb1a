/*
 * Checks that wrapping keeps both text and cause, that sentinels match by identity rather than
 * wording, and that results and system texts come out as callers expect.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "base/resultado.h"

namespace bv {
namespace {

const Error& rechazado() {
  // A single static instance: a sentinel made anew on each call would have a new identity and
  // never match.
  static const Error e = Error::Centinela("código rechazado");
  return e;
}

TEST(Error, EnvolverAntepone_y_ConservaLaCausa) {
  const Error causa("connection refused");
  const Error e = envolver("sin conexión con el TPV", envolver("paso", causa));
  EXPECT_EQ(e.Mensaje(), "sin conexión con el TPV: paso: connection refused");
  ASSERT_NE(e.Causa(), nullptr);
  // Two wrappings give two links, so the original error is the cause of the cause.
  ASSERT_NE(e.Causa()->Causa(), nullptr);
  EXPECT_EQ(e.Causa()->Causa()->Mensaje(), "connection refused");
}

TEST(Error, CentinelaSeReconoceEnCopiasYEnvolturas) {
  const Error copia = rechazado();
  EXPECT_TRUE(es(copia, rechazado()));
  EXPECT_TRUE(es(envolver("a", envolver("b", copia)), rechazado()));
  // Same text, different identity: not the sentinel.
  EXPECT_FALSE(es(Error("código rechazado"), rechazado()));
  // Each `Centinela` call makes its own identity, even for equal text.
  EXPECT_FALSE(es(Error::Centinela("código rechazado"), rechazado()));
  // An ordinary error is never a target.
  const Error normal("x");
  // Not even against itself, since its identity is null.
  EXPECT_FALSE(es(normal, normal));
}

TEST(Resultado, ValorOError) {
  Resultado<int> bien = 7;
  ASSERT_TRUE(bien.ok());
  EXPECT_EQ(*bien, 7);
  Resultado<int> mal = Error("no");
  ASSERT_FALSE(mal);
  EXPECT_EQ(mal.error().Mensaje(), "no");
  // A default `Hecho` means success.
  Hecho h;
  EXPECT_TRUE(h.ok());
  Hecho f = Error("falló");
  EXPECT_EQ(f.error().Mensaje(), "falló");
}

// A full disk is told so in Spanish; other numbers keep the system's words.
TEST(TextoDelSistema, DiscoLlenoEnCastellano) {
  EXPECT_EQ(textoDelSistema(ENOSPC), "no queda espacio en el disco");
  // Compared with the library's own message, as its wording varies between systems.
  EXPECT_EQ(textoDelSistema(ENOENT), std::generic_category().message(ENOENT));
}

}  // namespace
}  // namespace bv
