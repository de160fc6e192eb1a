/*
 * Checks that an atomic write replaces both content and permissions, and that neither success nor
 * failure leaves a temporary file.
 */
#include "base/archivos.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "apoyo/temporal.h"

namespace bv {
namespace {

TEST(Archivos, EscrituraAtomicaConPermisosExactos) {
  prueba::CarpetaTemporal dir;
  const std::string f = dir / "config.json";
  // The old text is longer and its permissions wider than the new ones, so leftover bytes or
  // inherited bits would show.
  prueba::escribirArchivo(f, "viejo contenido más largo");
  std::filesystem::permissions(f, std::filesystem::perms(0666));
  ASSERT_TRUE(escribirArchivoAtomico(f, "nuevo", 0600));
  EXPECT_EQ(prueba::leerArchivo(f), "nuevo");
  EXPECT_EQ(prueba::permisos(f), 0600);
  EXPECT_EQ(*leerArchivo(f), "nuevo");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Ruta()), {}), 1);
}

TEST(Archivos, Errores) {
  prueba::CarpetaTemporal dir;
  EXPECT_FALSE(leerArchivo(dir / "falta"));
  EXPECT_FALSE(escribirArchivoAtomico(dir / "falta/x", "y", 0600));
  // The temporary file belongs in the missing folder too, so nothing is created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Ruta()), {}), 0);
}

}  // namespace
}  // namespace bv
