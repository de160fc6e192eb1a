/*
 * Checks, without a running database server, the helpers that shorten the output of the database
 * tools, the private password file handed to them, and the paths and the stop of a `Maria` that
 * was never started.
 */
#include "local_pos/local_mariadb.h"

#include <gtest/gtest.h>

#include "apoyo/temporal.h"

namespace bv {
namespace {

TEST(SalidaDeHerramientas, PrimeraLinea) {
  // Cut after trimming: the line keeps its own inner spaces, not the carriage return.
  EXPECT_EQ(primeraLinea("\n  uno dos \r\ntres\n"), "uno dos ");
  EXPECT_EQ(primeraLinea(""), "");
  // A long line is cut to its first 200 characters.
  EXPECT_EQ(primeraLinea(std::string(300, 'x')), std::string(200, 'x'));
}

TEST(SalidaDeHerramientas, UltimasLineasUnidasConPunto) {
  // The blank lines at the end go before the count, so the last three of five lines remain.
  EXPECT_EQ(ultimasLineas("a\r\nb\nc\nd\ne\n\n", 3), "c · d · e");
  EXPECT_EQ(ultimasLineas("  solo  ", 3), "solo");
  // A blank line in the middle is kept and leaves nothing between two separators.
  EXPECT_EQ(ultimasLineas("a\n\nb", 6), "a ·  · b");
}

TEST(SalidaDeHerramientas, LineaDeErrorSaltaElEcoDeLaSentencia) {
  // What the client prints for a failed statement read from standard input.
  EXPECT_EQ(lineaDeError("--------------\nSELEC mal\n--------------\n\n"
                         "ERROR 1064 (42000) at line 1: You have an error\n"),
            "ERROR 1064 (42000) at line 1: You have an error");
  // With no echoed statement, the first line that is not blank is taken.
  EXPECT_EQ(lineaDeError("\nmariadb: Can't connect\nmás\n"), "mariadb: Can't connect");
}

TEST(Credenciales, ArchivoPrivadoEscapadoYBorradoAlAcabar) {
  prueba::CarpetaTemporal dir;
  // Declared outside the block so the path can still be checked once the object is gone.
  std::string ruta;
  {
    auto c = Credenciales::Crear(dir / "credenciales", "a\"b\\c");
    ASSERT_TRUE(c);
    ruta = (*c)->Ruta();
    EXPECT_EQ((*c)->Opcion(), "--defaults-file=" + ruta);
    EXPECT_EQ(prueba::permisos(dir / "credenciales"), 0700);
    EXPECT_EQ(prueba::permisos(ruta), 0600);
    // The quote and the backslash each gain a backslash inside the quoted value.
    EXPECT_EQ(prueba::leerArchivo(ruta), "[client]\npassword=\"a\\\"b\\\\c\"\n");
  }
  EXPECT_EQ(prueba::permisos(ruta), -1);
}

TEST(MariaSinServidor, PararSinArrancarNoHaceNada_yRutas) {
  Maria m("/paquete/mariadb", "/raiz/datos/mariadb", 33060, "clave");
  // `Local::Parar` can reach a stored `Maria` before its `Iniciar` has run, so this call has to be
  // harmless.
  m.Parar();
  EXPECT_EQ(m.bin("mariadbd"), "/paquete/mariadb/bin/mariadbd");
  EXPECT_EQ(m.registroDeErrores(), "/raiz/datos/mariadb/error.log");
}

}  // namespace
}  // namespace bv
