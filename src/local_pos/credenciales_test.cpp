#include "local_pos/credenciales.h"

#include <gtest/gtest.h>

#include "apoyo/temporal.h"
#include "base/carpetas.h"

namespace bv {
namespace {

TEST(Credenciales, ArchivoPrivadoEscapadoYBorradoAlAcabar) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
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

}  // namespace
}  // namespace bv
