/*
 * Checks the order in which the data folder is chosen and the XDG lookups behind it, using
 * temporary environment variables and, for the desktop, a temporary home folder.
 */
#include "shell/datos.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "apoyo/temporal.h"

namespace bv {
namespace {

TEST(Datos, CarpetaDeDatos) {
  EXPECT_EQ(carpetaDatosDe("/l", "/r", "/p"), "/l/Brevanto");
  EXPECT_EQ(carpetaDatosDe("", "/r", "/p"), "/r/Brevanto");
  EXPECT_EQ(carpetaDatosDe("", "", "/p"), "/p/Brevanto");
  EXPECT_EQ(carpetaDatosDe("", "", ""), "Brevanto");
}

TEST(Datos, DesdeElEntornoYXdg) {
  prueba::VariableTemporal home("HOME", "/home/ana");
  prueba::VariableTemporal xdg("XDG_DATA_HOME", std::nullopt);
  {
    // An empty LOCALAPPDATA counts as missing, so AppData is used next.
    prueba::VariableTemporal l("LOCALAPPDATA", "");
    prueba::VariableTemporal r("AppData", "/roaming");
    EXPECT_EQ(carpetaDatos(), "/roaming/Brevanto");
    EXPECT_EQ(rutaInstalada(true), "/roaming/Brevanto/Brevanto TPV");
    EXPECT_EQ(rutaInstalada(false), "/roaming/Brevanto/brevanto-impresion");
  }
  // With both Windows variables unset, the platform's folder decides: XDG_DATA_HOME when absolute,
  // else .local/share under HOME.
  prueba::VariableTemporal l("LOCALAPPDATA", std::nullopt);
  prueba::VariableTemporal r("AppData", std::nullopt);
  EXPECT_EQ(carpetaDatos(), "/home/ana/.local/share/Brevanto");
  prueba::VariableTemporal x("XDG_DATA_HOME", "/xdg/datos");
  EXPECT_EQ(carpetaDatos(), "/xdg/datos/Brevanto");
  prueba::VariableTemporal relativa("XDG_DATA_HOME", "relativa");  // not absolute: ignored
  EXPECT_EQ(carpetaDatos(), "/home/ana/.local/share/Brevanto");
}

TEST(Datos, CarpetasConocidas) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  prueba::VariableTemporal home("HOME", dir.Ruta());
  prueba::VariableTemporal xdg("XDG_CONFIG_HOME", std::nullopt);
  // Neither folder exists yet: the lookup builds the path without creating or checking it.
  EXPECT_EQ(*carpetaConocida(Conocida::Inicio), dir / ".config/autostart");
  EXPECT_EQ(*carpetaConocida(Conocida::Escritorio), dir / "Desktop");

  std::filesystem::create_directories(dir / ".config");
  // The quotes are stripped and the leading $HOME is replaced by the temporary home, which gives
  // Escritorio inside it. Lines with another key are passed over.
  prueba::escribirArchivo(dir / ".config/user-dirs.dirs",
                          "# comentario\nXDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n"
                          "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n");
  EXPECT_EQ(*carpetaConocida(Conocida::Escritorio), dir / "Escritorio");

  // Moving XDG_CONFIG_HOME moves both the autostart folder and the place where user-dirs.dirs is
  // read.
  prueba::VariableTemporal cfg("XDG_CONFIG_HOME", dir / "cfg");
  EXPECT_EQ(*carpetaConocida(Conocida::Inicio), dir / "cfg/autostart");
  std::filesystem::create_directories(dir / "cfg");
  prueba::escribirArchivo(dir / "cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/mesa\"\n");
  EXPECT_EQ(*carpetaConocida(Conocida::Escritorio), "/mesa");
}

}  // namespace
}  // namespace bv
