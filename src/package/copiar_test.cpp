#include "package/copiar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apoyo/temporal.h"

namespace bv {
namespace {

TEST(CopiarArchivo, CopiaEnteroConPermisosEscribibles) {
  prueba::CarpetaTemporal dir;
  std::string grande;
  for (int i = 0; i < 300000; ++i) grande.push_back(static_cast<char>(i * 7));
  prueba::escribirArchivo(dir / "origen", grande);
  ::umask(022);
  ASSERT_TRUE(copiarArchivo(dir / "origen", dir / "destino", 0444));
  EXPECT_EQ(prueba::leerArchivo(dir / "destino"), grande);
  EXPECT_EQ(prueba::permisos(dir / "destino"), 0644);  // the owner can always write
  // An existing, longer destination is truncated.
  prueba::escribirArchivo(dir / "corto", "abc");
  ASSERT_TRUE(copiarArchivo(dir / "corto", dir / "destino", 0644));
  EXPECT_EQ(prueba::leerArchivo(dir / "destino"), "abc");
}

TEST(CopiarArchivo, Errores) {
  prueba::CarpetaTemporal dir;
  EXPECT_FALSE(copiarArchivo(dir / "no-existe", dir / "d", 0644));
  EXPECT_EQ(prueba::permisos(dir / "d"), -1);  // nothing created for a missing source
  prueba::escribirArchivo(dir / "o", "x");
  EXPECT_FALSE(copiarArchivo(dir / "o", dir / "falta/d", 0644));
}

}  // namespace
}  // namespace bv
