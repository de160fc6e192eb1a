// The complete version: a program with the package appended prepares the package from
// itself, with no package beside it and no network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

std::string comillas(const std::string& s) { return "'" + s + "'"; }

class Completo : public testing::Test {
 protected:
  void SetUp() override {
    const std::string arbol = dir_ / "arbol";
    std::filesystem::create_directories(arbol + "/app");
    std::filesystem::create_directories(arbol + "/php");
    prueba::escribirArchivo(arbol + "/version.txt", "2026.10.1\n");
    prueba::escribirArchivo(arbol + "/app/index.php", "<?php echo 'hola';");
    prueba::escribirArchivo(arbol + "/php/php", "#!/bin/sh\n");
    ASSERT_EQ(std::system(
                  ("cd " + comillas(arbol) + " && zip -q -r -X ../paquete.zip version.txt app php")
                      .c_str()),
              0)
        << "zip (Debian package)";
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::create_directories(dir_ / "local");
  }

  // Runs the program with the download pointing at a port where nothing listens.
  std::pair<std::optional<int>, std::string> preparar(const std::string& programa) {
    const std::string salida = dir_ / "salida.txt";
    prueba::Proceso p(
        "/bin/sh",
        {"-c",
         comillas(programa) + " " + comillas(dir_ / "local") + " >" + comillas(salida) + " 2>&1"},
        {{"BV_PAQUETES", "http://127.0.0.1:" + std::to_string(prueba::puertoLibre()) + "/"}});
    auto fin = p.Esperar(30s);
    return {fin, prueba::leerArchivo(salida)};
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
};

TEST_F(Completo, SePreparaDesdeSiMismo) {
  const std::string programa = dir_ / "bin/completo";
  ASSERT_EQ(std::system((comillas(BV_ANEXAR) + " " + comillas(BV_RUTA_PREPARAR) + " " +
                         comillas(dir_ / "paquete.zip") + " " + comillas(programa))
                            .c_str()),
            0);
  const auto [fin, salida] = preparar(programa);
  ASSERT_EQ(fin, 0) << salida;
  EXPECT_NE(salida.find(dir_ / "local/programa/2026.10.1 2026.10.1\n"), std::string::npos)
      << salida;
  EXPECT_EQ(prueba::leerArchivo(dir_ / "local/programa/2026.10.1/app/index.php"),
            "<?php echo 'hola';");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "local/brevanto-local-linux.zip"))
      << "nothing downloaded";
}

// Appended without recounting the offsets, the reader searches for the central directory
// through the program's own bytes; a program that holds zip signatures (ours links a zip
// reader) must still be read right.
TEST_F(Completo, AnexoSinRecontarDesplazamientos) {
  const std::string programa = dir_ / "bin/anexado";
  prueba::escribirArchivo(
      programa, prueba::leerArchivo(BV_RUTA_PREPARAR) + prueba::leerArchivo(dir_ / "paquete.zip"));
  ASSERT_EQ(::chmod(programa.c_str(), 0755), 0);
  const auto [fin, salida] = preparar(programa);
  ASSERT_EQ(fin, 0) << salida;
  EXPECT_EQ(prueba::leerArchivo(dir_ / "local/programa/2026.10.1/version.txt"), "2026.10.1\n");
}

TEST_F(Completo, SinPaqueteNiRedLoDice) {
  const auto [fin, salida] = preparar(BV_RUTA_PREPARAR);
  EXPECT_EQ(fin, 1);
  EXPECT_NE(salida.find("paquete: no está el paquete del TPV y no se ha podido descargar ("),
            std::string::npos)
      << salida;
}

}  // namespace
}  // namespace bv
