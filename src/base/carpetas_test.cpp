/*
 * Runs the folder functions on the real disk and checks the result through permission bits, where
 * -1 stands for a path that is gone. Each test works inside a CarpetaPrivada of its own, so the
 * class under test also does the cleaning up.
 */
#include "base/carpetas.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apoyo/temporal.h"

namespace bv {
namespace {

TEST(Carpetas, CreaPadresConLosPermisosPedidos) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  // The umask belongs to the whole process, hence the restore below. 022 takes nothing from 0700,
  // so the exact bits can be expected.
  const mode_t antes = ::umask(022);
  ASSERT_TRUE(crearCarpetas(dir / "a/b/c", 0700));
  ASSERT_TRUE(crearCarpetas(dir / "a/b/c", 0700));  // already there: fine
  ::umask(antes);
  EXPECT_EQ(prueba::permisos(dir / "a"), 0700);
  EXPECT_EQ(prueba::permisos(dir / "a/b/c"), 0700);
}

TEST(Carpetas, UnArchivoEnMedioEsError) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  prueba::escribirArchivo(dir / "f", "x");
  // The name is taken, but not by a folder, and crearCarpetas tells the two apart with
  // is_directory. In the next call the file stands where a parent is needed.
  EXPECT_FALSE(crearCarpetas(dir / "f", 0755));
  EXPECT_FALSE(crearCarpetas(dir / "f/g", 0755));
}

// The private working folder of a backup or a data transfer: 0700 whatever the umask, a name
// of its own each time, and gone with all it holds (links removed, never followed) when its
// owner goes, also after a move.
TEST(Carpetas, CarpetaPrivadaSeVaConTodo) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  prueba::escribirArchivo(dir / "fuera", "no se toca");
  std::string ruta;
  {
    // With no umask to hide extra bits, the 0700 checked below can only come from the mode Crear
    // asks for.
    const mode_t antes = ::umask(0);
    auto c = CarpetaPrivada::Crear(dir.Ruta(), "copia-");
    ::umask(antes);
    ASSERT_TRUE(c) << c.error().Mensaje();
    auto otra = CarpetaPrivada::Crear(dir.Ruta(), "copia-");
    ASSERT_TRUE(otra);
    EXPECT_NE(c->Ruta(), otra->Ruta());
    // The move empties the path in c, so at the end of the block only movida removes the tree.
    CarpetaPrivada movida = std::move(*c);
    ruta = movida.Ruta();
    EXPECT_EQ(ruta.rfind(dir / "copia-", 0), 0u) << ruta;
    EXPECT_EQ(prueba::permisos(ruta), 0700);
    ASSERT_TRUE(crearCarpetas(movida / "a/b", 0700));
    prueba::escribirArchivo(movida / "a/b/bd.sql", "datos");
    ASSERT_EQ(::symlink((dir / "fuera").c_str(), (movida / "enlace").c_str()), 0);
  }
  EXPECT_EQ(prueba::permisos(ruta), -1);
  EXPECT_EQ(prueba::leerArchivo(dir / "fuera"), "no se toca");
  EXPECT_FALSE(CarpetaPrivada::Crear(dir / "no-existe", "x-")) << "its parent must exist";
}

TEST(Carpetas, CrearUnaYBorrarUnArbol) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  auto hecha = crearCarpeta(dir / "una", 0755);
  ASSERT_TRUE(hecha);
  EXPECT_TRUE(*hecha);
  // The result itself says whether the call worked, its value whether the folder is new: a taken
  // name is a success holding false, a missing parent an error.
  hecha = crearCarpeta(dir / "una", 0755);
  ASSERT_TRUE(hecha);
  EXPECT_FALSE(*hecha) << "already there";
  EXPECT_FALSE(crearCarpeta(dir / "no/hay/padre", 0755));
  EXPECT_TRUE(borrarArbol(dir / "una"));
  EXPECT_EQ(prueba::permisos(dir / "una"), -1);
  EXPECT_TRUE(borrarArbol(dir / "una")) << "a missing tree is no error";
}

}  // namespace
}  // namespace bv
