/*
 * Packs small archives with the test helpers, opens them with Zip::Abrir and checks what
 * leerVersion and extraer make of them: the version text, the unpacked files with their modes, and
 * the messages of refusals. Each test works in its own fixture folder, dir_, so a name such as
 * p.zip can recur. Results are tested before they are dereferenced, and the test of prefixed
 * archives also runs the zip command.
 */
#include "package/zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "apoyo/temporal.h"
#include "package/apoyo_zip.h"

namespace bv {
namespace {

using prueba::EntradaZip;

bool existe(const std::string& r) { return std::filesystem::exists(r); }

// Passes an opening error on in the same type as a version error, so a caller can compare either
// kind by its message.
Resultado<std::string> versionDe(const std::string& ruta) {
  auto zip = Zip::Abrir(ruta);
  if (!zip) return zip.error();
  return leerVersion(**zip);
}

class ZipPrueba : public testing::Test {
 protected:
  // The umask takes bits away from the mode of a new file: under 077, one asked for with 0644
  // comes out as 0600. Fixing it keeps the exact modes checked below independent of the caller's
  // shell.
  void SetUp() override { ::umask(022); }
  CarpetaPrivada dir_ = prueba::carpetaTemporal();
};

TEST_F(ZipPrueba, LeerVersion) {
  struct Caso {
    std::vector<EntradaZip> entradas;
    const char* esperado;  // the version, or the error's message
  };
  // White space around the version is dropped, and the entry must lie at the archive's root. In
  // the last row "7" and 63 spaces fill the 64 bytes, so "basura/../" begins at byte 65.
  const std::vector<Caso> casos = {
      {{{"version.txt", " 2026.09.29 \r\n"}}, "2026.09.29"},
      {{{"app/a.php", "<?php"}, {"version.txt", "2.1"}}, "2.1"},
      {{{"sub/version.txt", "2.1"}}, "no es un paquete de Brevanto Local"},
      {{{"version.txt", "../1"}}, "versión del paquete no válida"},
      {{{"version.txt", "1..2"}}, "versión del paquete no válida"},
      {{{"version.txt", "\n"}}, "versión del paquete no válida"},
      {{{"version.txt", std::string(41, 'a')}}, "versión del paquete no válida"},
      // Only the first 64 bytes count: what follows never reaches the check.
      {{{"version.txt", "7" + std::string(63, ' ') + "basura/../"}}, "7"},
  };
  for (size_t i = 0; i < casos.size(); ++i) {
    const std::string ruta = dir_ / ("v" + std::to_string(i) + ".zip");
    prueba::escribirZip(ruta, casos[i].entradas);
    auto v = versionDe(ruta);
    EXPECT_EQ(v ? *v : v.error().Mensaje(), casos[i].esperado) << i;
  }
}

TEST_F(ZipPrueba, LoQueNoEsUnZipNoAbre) {
  prueba::escribirArchivo(dir_ / "texto", std::string(100000, 'x'));
  prueba::escribirArchivo(dir_ / "vacio", "");
  for (const char* nombre : {"texto", "vacio", "no-existe"})
    EXPECT_FALSE(Zip::Abrir(dir_ / nombre)) << nombre;
  std::filesystem::create_directory(dir_ / "carpeta");
  EXPECT_FALSE(Zip::Abrir(dir_ / "carpeta"));
}

// A program with the package appended: the archive's offsets counted from the start of the
// archive (plain concatenation) or, after "zip -A", from the start of the file.
TEST_F(ZipPrueba, DatosDelanteConLasDosCuentasDeDesplazamientos) {
  prueba::escribirZip(dir_ / "p.zip", {{"version.txt", "3.0\n"},
                                       {"app/index.php", std::string(50000, 'i')},
                                       {"php/php", "#!/bin/sh\n", 0755}});
  // The program ends with a false end-of-directory signature, at offset 300004. A reader that took
  // the first signature from the start would stop there and miss the real one behind it.
  const std::string programa = std::string(300000, '\x7f') + "ELF PK\x05\x06 falso";
  prueba::escribirArchivo(dir_ / "desde-archivo", programa + prueba::leerArchivo(dir_ / "p.zip"));
  prueba::escribirArchivo(dir_ / "desde-fichero", prueba::leerArchivo(dir_ / "desde-archivo"));
  ASSERT_EQ(std::system(("zip -q -A '" + (dir_ / "desde-fichero") + "'").c_str()), 0)
      << "zip (Debian package)";
  // Were the two files equal, zip -A would have changed no offset and the loop would try the same
  // way of counting twice.
  ASSERT_NE(prueba::leerArchivo(dir_ / "desde-fichero"),
            prueba::leerArchivo(dir_ / "desde-archivo"));
  for (const char* nombre : {"desde-archivo", "desde-fichero"}) {
    auto zip = Zip::Abrir(dir_ / nombre);
    ASSERT_TRUE(zip) << nombre << ": " << zip.error().Mensaje();
    auto v = leerVersion(**zip);
    ASSERT_TRUE(v) << nombre << ": " << v.error().Mensaje();
    EXPECT_EQ(*v, "3.0");
    const std::string destino = dir_ / (std::string(nombre) + ".d");
    auto r = extraer(**zip, destino);
    ASSERT_TRUE(r) << nombre << ": " << r.error().Mensaje();
    EXPECT_EQ(prueba::leerArchivo(destino + "/app/index.php"), std::string(50000, 'i'));
    EXPECT_EQ(prueba::permisos(destino + "/php/php"), 0755);
  }
}

TEST_F(ZipPrueba, ExtraerCarpetasArchivosYPermisos) {
  // The stored 0700 and 0600 are narrower than the 0755 and 0644 expected after unpacking, so
  // copying the stored bits as they are would fail here.
  prueba::escribirZip(dir_ / "p.zip", {{"version.txt", "1"},
                                       {"app/", "", 0755, true},
                                       {"app/a.php", "<?php echo 1;"},
                                       {"mariadb/bin/mariadbd", "exe", 0700},
                                       {"mariadb/share/x.sql", "sql", 0600},
                                       {"vacia/", "", 0700, true}});
  auto zip = Zip::Abrir(dir_ / "p.zip");
  ASSERT_TRUE(zip);
  std::vector<int> avances;
  ASSERT_TRUE(extraer(**zip, dir_ / "d", [&](int p) { avances.push_back(p); }));
  EXPECT_EQ(prueba::leerArchivo(dir_ / "d/app/a.php"), "<?php echo 1;");
  EXPECT_EQ(prueba::permisos(dir_ / "d/mariadb/bin/mariadbd"), 0755);  // any execute bit
  EXPECT_EQ(prueba::permisos(dir_ / "d/mariadb/share/x.sql"), 0644);
  EXPECT_EQ(prueba::permisos(dir_ / "d/mariadb/share"), 0755);  // made as a parent
  EXPECT_EQ(prueba::permisos(dir_ / "d/vacia"), 0755);
  // Six entries give seven calls; values may repeat but not go down.
  ASSERT_EQ(avances.size(), 7u);
  EXPECT_TRUE(std::is_sorted(avances.begin(), avances.end()));
  EXPECT_EQ(avances.back(), 100);
}

TEST_F(ZipPrueba, EntradaQueSaleDeLaCarpetaParaLaExtraccion) {
  for (const std::string malo : {"../fuera.txt", "/tmp/absoluta.txt", "app/../../fuera.txt"}) {
    prueba::escribirZip(dir_ / "p.zip", {{"version.txt", "1"}, {malo, "mal"}, {"z.txt", "z"}});
    auto zip = Zip::Abrir(dir_ / "p.zip");
    ASSERT_TRUE(zip);
    // The target lies two levels below dir_, so both climbing names would land on d/fuera.txt,
    // still inside the test's folder: app/../../fuera.txt goes down one level and up two.
    auto r = extraer(**zip, dir_ / "d/paquete");
    ASSERT_FALSE(r) << malo;
    EXPECT_EQ(r.error().Mensaje(), "ruta no válida en el paquete: " + malo);
    EXPECT_FALSE(existe(dir_ / "d/fuera.txt"));
    EXPECT_FALSE(existe(dir_ / "fuera.txt"));
    EXPECT_FALSE(existe(dir_ / "d/paquete/z.txt")) << "the unpacking stops there";
  }
}

TEST_F(ZipPrueba, EntradaDanadaFallaLaCopia) {
  const std::string datos(4000, 'k');
  prueba::escribirZip(dir_ / "p.zip", {{"version.txt", "1"}, {"app/k.txt", datos}}, true);
  std::string bytes = prueba::leerArchivo(dir_ / "p.zip");
  const auto donde = bytes.find(datos);
  ASSERT_NE(donde, std::string::npos);
  // The length stays 4000 and the directory is untouched, so the archive still opens and the
  // checksum has to reveal the change. The search above needs the data stored uncompressed.
  bytes[donde + 2000] = 'X';
  prueba::escribirArchivo(dir_ / "p.zip", bytes);
  auto zip = Zip::Abrir(dir_ / "p.zip");
  ASSERT_TRUE(zip);
  auto r = extraer(**zip, dir_ / "d");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Mensaje().find("CRC"), std::string::npos) << r.error().Mensaje();
}

}  // namespace
}  // namespace bv
