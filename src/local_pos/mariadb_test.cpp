#include "local_pos/mariadb.h"

#include <gtest/gtest.h>

#include "apoyo/temporal.h"

namespace bv {
namespace {

TEST(SalidaDeHerramientas, LineaDeErrorSaltaElEcoDeLaSentencia) {
  // What the client prints for a failed statement read from standard input.
  EXPECT_EQ(lineaDeError("--------------\nSELEC mal\n--------------\n\n"
                         "ERROR 1064 (42000) at line 1: You have an error\n"),
            "ERROR 1064 (42000) at line 1: You have an error");
  EXPECT_EQ(lineaDeError("\nmariadb: Can't connect\nmás\n"), "mariadb: Can't connect");
}

TEST(Credenciales, ArchivoPrivadoEscapadoYBorradoAlAcabar) {
  prueba::CarpetaTemporal dir;
  std::string ruta;
  {
    auto c = Credenciales::Crear(dir / "credenciales", "a\"b\\c");
    ASSERT_TRUE(c);
    ruta = (*c)->Ruta();
    EXPECT_EQ((*c)->Opcion(), "--defaults-file=" + ruta);
    EXPECT_EQ(prueba::permisos(dir / "credenciales"), 0700);
    EXPECT_EQ(prueba::permisos(ruta), 0600);
    EXPECT_EQ(prueba::leerArchivo(ruta), "[client]\npassword=\"a\\\"b\\\\c\"\n");
  }
  EXPECT_EQ(prueba::permisos(ruta), -1);
}

TEST(MariaSinServidor, PararSinArrancarNoHaceNada_yRutas) {
  Maria m("/paquete/mariadb", "/raiz/datos/mariadb", 33060, "clave");
  m.Parar();
  EXPECT_EQ(m.bin("mariadbd"), "/paquete/mariadb/bin/mariadbd");
  EXPECT_EQ(m.registroDeErrores(), "/raiz/datos/mariadb/error.log");
}

}  // namespace
}  // namespace bv
