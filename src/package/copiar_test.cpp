/*
 * Runs the copy on real temporary folders, first over a working copy that already holds the user's
 * files, then into two failures. Source and destination files of the same name get different
 * contents, so each check shows which side survived.
 */
#include "package/copiar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apoyo/temporal.h"

namespace bv {
namespace {

TEST(CopiarApp, RespetaLoDelUsuario) {
  // The umask is fixed at 022 because the checks at the end compare exact modes; a stricter one
  // such as 077 could turn 0755 into 0700.
  CarpetaPrivada dir = prueba::carpetaTemporal();
  ::umask(022);
  const std::string app = dir / "paquete/app";
  std::filesystem::create_directories(app + "/MyFiles");
  std::filesystem::create_directories(app + "/Dinamic/css");
  std::filesystem::create_directories(app + "/Core/lib");
  prueba::escribirArchivo(app + "/config.php", "<?php // del paquete");
  // Differs from a preserved name only in case, so it must be copied; this needs a file system
  // that keeps both names apart.
  prueba::escribirArchivo(app + "/Config.php", "otra letra");
  prueba::escribirArchivo(app + "/MyFiles/logo.png", "del paquete");
  prueba::escribirArchivo(app + "/Dinamic/css/a.css", "del paquete");
  prueba::escribirArchivo(app + "/index.php", "<?php // nuevo");
  prueba::escribirArchivo(app + "/Core/lib/config.php", "no está arriba");
  prueba::escribirArchivo(app + "/Core/lib/solo-lectura.php", "x");
  ::chmod((app + "/Core/lib/solo-lectura.php").c_str(), 0444);
  prueba::escribirArchivo(app + "/Core/orden.sh", "#!/bin/sh");
  ::chmod((app + "/Core/orden.sh").c_str(), 0755);

  const std::string copia = dir / "datos/app";
  // "Dinamic" is left out of the working copy on purpose: if it exists afterwards, the copy made
  // it.
  std::filesystem::create_directories(copia + "/MyFiles");
  prueba::escribirArchivo(copia + "/config.php", "<?php // del usuario");
  prueba::escribirArchivo(copia + "/MyFiles/factura.pdf", "del usuario");
  prueba::escribirArchivo(copia + "/index.php", "<?php // viejo");
  prueba::escribirArchivo(copia + "/solo-aqui.txt", "queda");

  ASSERT_TRUE(copiarApp(app, copia));
  EXPECT_EQ(prueba::leerArchivo(copia + "/index.php"), "<?php // nuevo");
  EXPECT_EQ(prueba::leerArchivo(copia + "/Config.php"), "otra letra");
  EXPECT_EQ(prueba::leerArchivo(copia + "/Core/lib/config.php"), "no está arriba");
  EXPECT_EQ(prueba::leerArchivo(copia + "/config.php"), "<?php // del usuario");
  EXPECT_EQ(prueba::leerArchivo(copia + "/MyFiles/factura.pdf"), "del usuario");
  EXPECT_FALSE(std::filesystem::exists(copia + "/MyFiles/logo.png"));
  EXPECT_FALSE(std::filesystem::exists(copia + "/Dinamic"));
  EXPECT_EQ(prueba::leerArchivo(copia + "/solo-aqui.txt"), "queda");
  // The source is 0444; the owner's write bit is added (0444 | 0200 = 0644), so a later copy can
  // write over the file.
  EXPECT_EQ(prueba::permisos(copia + "/Core/lib/solo-lectura.php"), 0644);
  EXPECT_EQ(prueba::permisos(copia + "/Core/orden.sh"), 0755);
  EXPECT_EQ(prueba::permisos(copia + "/Core"), 0755);
}

TEST(CopiarApp, OrdenLexicoYErrores) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string app = dir / "app";
  std::filesystem::create_directories(app + "/b");
  // Byte order puts capitals first: "B.txt", "a.txt", "b", "c.txt".
  for (const char* n : {"c.txt", "a.txt", "B.txt", "b/z.txt"})
    prueba::escribirArchivo(app + "/" + n, n);
  // A destination file that cannot be written stops the copy there: what sorts before it
  // ("B.txt", "a.txt") was copied, what sorts after it was not.
  std::filesystem::create_directories(dir / "copia/b/z.txt");
  // The failure happens one level down, in "b", and must also stop the loop above it before
  // "c.txt".
  EXPECT_FALSE(copiarApp(app, dir / "copia"));
  EXPECT_TRUE(std::filesystem::exists(dir / "copia/B.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "copia/a.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "copia/c.txt"));
  // The source is listed before the destination is created, so a missing source leaves no "otra"
  // folder.
  EXPECT_FALSE(copiarApp(dir / "no-existe", dir / "otra"));
  EXPECT_FALSE(std::filesystem::exists(dir / "otra"));
}

}  // namespace
}  // namespace bv
