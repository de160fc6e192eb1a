#include "base/carpetas.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apoyo/temporal.h"

namespace bv {
namespace {

TEST(Carpetas, CreaPadresConLosPermisosPedidos) {
  prueba::CarpetaTemporal dir;
  const mode_t antes = ::umask(022);
  ASSERT_TRUE(crearCarpetas(dir / "a/b/c", 0700));
  ASSERT_TRUE(crearCarpetas(dir / "a/b/c", 0700));  // already there: fine
  ::umask(antes);
  EXPECT_EQ(prueba::permisos(dir / "a"), 0700);
  EXPECT_EQ(prueba::permisos(dir / "a/b/c"), 0700);
}

TEST(Carpetas, UnArchivoEnMedioEsError) {
  prueba::CarpetaTemporal dir;
  prueba::escribirArchivo(dir / "f", "x");
  EXPECT_FALSE(crearCarpetas(dir / "f", 0755));
  EXPECT_FALSE(crearCarpetas(dir / "f/g", 0755));
}

}  // namespace
}  // namespace bv
