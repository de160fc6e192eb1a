#include "package/preparar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "base/cripto.h"
#include "base/reloj_falso.h"
#include "cola_demo.h"
#include "package/apoyo_zip.h"
#include "package/nombre.h"

namespace bv {
namespace {

using prueba::EntradaZip;

bool existe(const std::string& r) { return std::filesystem::exists(r); }

// "version.txt" ends in a newline that leerVersion trims: "2.0\n" on disk is version "2.0".
std::vector<EntradaZip> paquete(const std::string& version, const std::string& marca = "") {
  return {{"version.txt", version + "\n"},
          {"app/index.php", "<?php // " + version + marca},
          {"php/php", "#!/bin/sh\n", 0755}};
}

class Preparar : public testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    std::filesystem::create_directories(raiz());
    std::filesystem::create_directories(dir_ / "bin");
    prueba::escribirArchivo(programa(), std::string(20000, '\x7f'));
  }
  std::string raiz() const { return dir_ / "datos/local"; }
  std::string programa() const { return dir_ / "bin/Brevanto TPV"; }
  // With no network: a port where nothing listens.
  OpcionesPaquete opciones() {
    OpcionesPaquete o;
    o.programa = programa();
    o.base = "http://127.0.0.1:" + std::to_string(libre_) + "/descargas/local/";
    o.reloj = &reloj_;
    o.avance = [this](const std::string& t, bool anotar) { avisos_.emplace_back(t, anotar); };
    return o;
  }
  void anexarAlPrograma(const std::vector<EntradaZip>& e) {
    prueba::escribirZip(dir_ / "anexo.zip", e);
    prueba::escribirArchivo(
        programa(), prueba::leerArchivo(programa()) + prueba::leerArchivo(dir_ / "anexo.zip"));
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  int libre_ = prueba::puertoLibre();
  RelojFalso reloj_;
  std::vector<std::pair<std::string, bool>> avisos_;
  prueba::VariableTemporal sinProxy_{"HTTP_PROXY", std::nullopt};
  prueba::VariableTemporal sinProxy2_{"http_proxy", std::nullopt};
};

// Packages are added from the least preferred place to the most preferred, with versions falling
// from 1.0 to 0.5 to 0.1, so choosing the highest version instead of the first place would fail.
TEST_F(Preparar, LugaresEnOrden) {
  // The local root only.
  prueba::escribirZip(raiz() + "/" + nombrePaquete(), paquete("1.0"));
  auto p = PrepararPaquete(raiz(), opciones());
  ASSERT_TRUE(p) << p.error().Mensaje();
  EXPECT_EQ(p->version, "1.0");
  EXPECT_EQ(p->carpeta, raiz() + "/programa/1.0");
  // Beside the program wins over the local root; one whose version.txt is in a subfolder
  // does not count, and the next place is taken.
  prueba::escribirZip(dir_ / ("bin/" + nombrePaquete()), {{"x/version.txt", "9"}});
  EXPECT_EQ(PrepararPaquete(raiz(), opciones())->version, "1.0");
  prueba::escribirZip(dir_ / ("bin/" + nombrePaquete()), paquete("0.5"));
  EXPECT_EQ(PrepararPaquete(raiz(), opciones())->version, "0.5");
  // The package inside the program wins over the one beside it, whatever the versions.
  anexarAlPrograma(paquete("0.1"));
  p = PrepararPaquete(raiz(), opciones());
  ASSERT_TRUE(p) << p.error().Mensaje();
  EXPECT_EQ(p->version, "0.1");
  // The version alone could come from the archive; the file's content shows that this package was
  // the one unpacked.
  EXPECT_EQ(prueba::leerArchivo(raiz() + "/programa/0.1/app/index.php"), "<?php // 0.1");
  // An unknown program path skips the first two places.
  OpcionesPaquete o = opciones();
  o.programa = "";
  EXPECT_EQ(PrepararPaquete(raiz(), o)->version, "1.0");
}

// The first call unpacks and the second must stop at the existing "version.txt".
TEST_F(Preparar, DescomprimeUnaVezPorVersion) {
  prueba::escribirZip(raiz() + "/" + nombrePaquete(), paquete("2.0"));
  auto p = PrepararPaquete(raiz(), opciones());
  ASSERT_TRUE(p) << p.error().Mensaje();
  EXPECT_EQ(prueba::leerArchivo(p->carpeta + "/version.txt"), "2.0\n");
  // The entry carries an execute bit, which is what makes extraer choose 0755 over 0644.
  EXPECT_EQ(prueba::permisos(p->carpeta + "/php/php"), 0755);
  EXPECT_FALSE(existe(p->carpeta + ".nuevo"));
  // Just the first and last notices are pinned down; those in between depend on the clock.
  ASSERT_GE(avisos_.size(), 2u);
  EXPECT_EQ(avisos_.front(), std::make_pair(std::string("Descomprimiendo el TPV… 0 %"), true));
  EXPECT_EQ(avisos_.back(), std::make_pair(std::string("Descomprimiendo el TPV… 100 %"), true));
  // Already unpacked: nothing is written, not even over a file the test changed.
  avisos_.clear();
  prueba::escribirArchivo(p->carpeta + "/app/index.php", "cambiado");
  ASSERT_TRUE(PrepararPaquete(raiz(), opciones()));
  EXPECT_EQ(prueba::leerArchivo(p->carpeta + "/app/index.php"), "cambiado");
  EXPECT_TRUE(avisos_.empty());
}

TEST_F(Preparar, RestosDeArranquesInterrumpidosOEstropeados) {
  prueba::escribirZip(raiz() + "/" + nombrePaquete(), paquete("3.0"));
  const std::string carpeta = raiz() + "/programa/3.0";
  // Two kinds of remains at once: a half-made ".nuevo" with a stray file, and below it a final
  // folder that lacks "version.txt".
  std::filesystem::create_directories(carpeta + ".nuevo/app");
  prueba::escribirArchivo(carpeta + ".nuevo/app/resto.php", "de antes");
  // A package folder without version.txt, damaged from outside: replaced, not a dead end.
  std::filesystem::create_directories(carpeta + "/app");
  prueba::escribirArchivo(carpeta + "/app/index.php", "a medias");
  auto p = PrepararPaquete(raiz(), opciones());
  ASSERT_TRUE(p) << p.error().Mensaje();
  EXPECT_EQ(prueba::leerArchivo(carpeta + "/app/index.php"), "<?php // 3.0");
  // Had ".nuevo" not been emptied before unpacking, the rename would have brought this file along.
  EXPECT_FALSE(existe(carpeta + "/app/resto.php"));
  EXPECT_FALSE(existe(carpeta + ".nuevo"));
}

// The version is good, so the failure comes from extraer. From "programa/4.0.nuevo", the two
// parent steps of the last entry lead to "fuera.php" in the local root, which is where the test
// looks for it.
TEST_F(Preparar, RutaNoValidaNoDejaNada) {
  prueba::escribirZip(raiz() + "/" + nombrePaquete(),
                      {{"version.txt", "4.0"}, {"app/a.php", "a"}, {"../../fuera.php", "mal"}});
  auto p = PrepararPaquete(raiz(), opciones());
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Mensaje(), "ruta no válida en el paquete: ../../fuera.php");
  EXPECT_FALSE(existe(raiz() + "/programa/4.0"));
  // The valid entries listed before the bad one must not stay behind in the unpacking folder.
  EXPECT_FALSE(existe(raiz() + "/programa/4.0.nuevo"));
  EXPECT_FALSE(existe(raiz() + "/fuera.php"));
}

TEST_F(Preparar, SinPaqueteNiRed) {
  auto p = PrepararPaquete(raiz(), opciones());
  ASSERT_FALSE(p);
  const std::string m = p.error().Mensaje();
  // The text inside the parentheses is the download's own error, so just the start and the end are
  // compared.
  EXPECT_EQ(m.rfind("no está el paquete del TPV y no se ha podido descargar (", 0), 0u) << m;
  EXPECT_TRUE(m.ends_with("). Conéctate a internet o usa la versión completa")) << m;
  // The call fails in abrirPaquete, before any step that creates this folder.
  EXPECT_FALSE(existe(raiz() + "/programa"));
}

TEST_F(Preparar, DescargaCuandoNoHayNingunoYAvisaDelProgreso) {
  prueba::escribirZip(dir_ / "nube.zip", paquete("5.0"));
  const std::string zip = prueba::leerArchivo(dir_ / "nube.zip");
  Sha256 sha;
  sha.Anadir(zip);
  const std::string digest = hex(*sha.Final());
  auto nube = ColaDemo::Nueva("t");
  ASSERT_TRUE(nube);
  (*nube)->Intervenir([&](const PeticionVista& v) -> std::optional<RespuestaDemo> {
    if (v.ruta == "/d/" + nombrePaquete() + ".sha256")
      return RespuestaDemo{200, digest + "\n", {}, {}};
    if (v.ruta == "/d/" + nombrePaquete()) return RespuestaDemo{200, zip, {}, {}};
    return RespuestaDemo{404, "", {}, {}};
  });
  OpcionesPaquete o = opciones();
  o.base = (*nube)->Url() + "/d/";
  auto p = PrepararPaquete(raiz(), o);
  ASSERT_TRUE(p) << p.error().Mensaje();
  EXPECT_EQ(p->version, "5.0");
  EXPECT_EQ(prueba::leerArchivo(raiz() + "/" + nombrePaquete()), zip);
  ASSERT_FALSE(avisos_.empty());
  EXPECT_EQ(avisos_.front(),
            std::make_pair(
                std::string("Preparando… (la primera vez descarga el TPV, unos 60 MB): 0 de 0 MB"),
                true));
  EXPECT_EQ(avisos_.back().first, "Descomprimiendo el TPV… 100 %");
}

}  // namespace
}  // namespace bv
