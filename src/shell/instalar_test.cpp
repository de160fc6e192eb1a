/*
 * Runs the whole installation on Linux inside a temporary folder, with LOCALAPPDATA and HOME
 * pointing into it, then reads back the files, their permissions and the desktop entries. Failures
 * are provoked by placing a plain file where a folder is needed, or by naming a program that does
 * not exist. What is logged is read from the captured stderr.
 */
#include "shell/instalar.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apoyo/temporal.h"
#include "package/nombre.h"
#include "shell/datos.h"

namespace bv {
namespace {

bool contiene(const std::string& t, const std::string& trozo) {
  return t.find(trozo) != std::string::npos;
}

class Instalacion : public testing::Test {
 protected:
  // A umask of 022 takes nothing away from 0755 or 0644, so the permission checks do not depend on
  // the umask the tests were started with.
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "descargas");
    prueba::escribirArchivo(dir_ / "descargas/programa", "programa nuevo");
    ::umask(022);
  }
  std::string datos() const { return dir_ / "datos/Brevanto"; }

  // dir_ has to come first, since the variables below are initialised from it. XDG_CONFIG_HOME is
  // unset so that the autostart folder falls under HOME.
  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  prueba::VariableTemporal local_{"LOCALAPPDATA", dir_ / "datos"};
  prueba::VariableTemporal home_{"HOME", dir_.Ruta()};
  prueba::VariableTemporal xdg_{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(Instalacion, ModoImpresion) {
  ASSERT_TRUE(instalar(dir_ / "descargas/programa", false));
  const std::string instalado = datos() + "/brevanto-impresion";
  EXPECT_EQ(prueba::leerArchivo(instalado), "programa nuevo");
  EXPECT_EQ(prueba::permisos(instalado), 0755);
  // Here -1 stands for a file that is not there: the rename took ".nuevo" away.
  EXPECT_EQ(prueba::permisos(instalado + ".nuevo"), -1);
  const std::string arranque =
      prueba::leerArchivo(dir_ / ".config/autostart/Brevanto impresión.desktop");
  EXPECT_TRUE(contiene(arranque, "[Desktop Entry]\nType=Application\n"));
  EXPECT_TRUE(contiene(arranque, "\nName=Brevanto impresión\n"));
  // The program and its argument are quoted separately, so the space between them divides them.
  EXPECT_TRUE(contiene(arranque, "\nExec=\"" + instalado + "\" \"--segundo-plano\"\n"));
  EXPECT_TRUE(contiene(arranque, "\nPath=" + datos() + "\n"));
  EXPECT_TRUE(contiene(arranque, "\nIcon=" + instalado + "\n"));
  EXPECT_EQ(prueba::permisos(dir_ / ".config/autostart/Brevanto impresión.desktop"), 0644);
  // No desktop shortcut and no package outside local mode.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Desktop"));
  EXPECT_FALSE(std::filesystem::exists(datos() + "/local"));
}

TEST_F(Instalacion, ModoLocalConPaquete) {
  prueba::escribirArchivo(dir_ / "descargas/" + nombrePaquete(), "PK paquete");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(instalar(dir_ / "descargas/programa", true));
  // Nothing on stderr shows that neither the package copy nor the desktop icon failed, as instalar
  // would still succeed if they had.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string instalado = datos() + "/Brevanto TPV";
  EXPECT_EQ(prueba::leerArchivo(instalado), "programa nuevo");
  EXPECT_EQ(prueba::leerArchivo(datos() + "/local/" + nombrePaquete()), "PK paquete");
  EXPECT_EQ(prueba::permisos(datos() + "/local"), 0700);
  EXPECT_EQ(prueba::permisos(datos() + "/local/" + nombrePaquete()), 0644);
  EXPECT_FALSE(std::filesystem::exists(datos() + "/local/" + nombrePaquete() + ".parte"));
  const std::string escritorio = prueba::leerArchivo(dir_ / "Desktop/Brevanto TPV.desktop");
  EXPECT_TRUE(contiene(escritorio, "\nComment=Abrir el TPV\n"));
  // The line ends right after the closing quote: the desktop shortcut passes no arguments, while
  // the start-up one does.
  EXPECT_TRUE(contiene(escritorio, "\nExec=\"" + instalado + "\"\n"));
  EXPECT_TRUE(contiene(prueba::leerArchivo(dir_ / ".config/autostart/Brevanto TPV.desktop"),
                       "\" \"--segundo-plano\"\n"));
}

TEST_F(Instalacion, SinPaqueteNadaQueDecir_yEscritorioImposibleSoloSeAnota) {
  // The desktop folder cannot be created over a plain file, so writing the shortcut fails after
  // the program has been copied.
  prueba::escribirArchivo(dir_ / "Desktop", "un archivo donde iría el escritorio");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(instalar(dir_ / "descargas/programa", true));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(contiene(err, " no se ha podido crear el icono del escritorio: ")) << err;
  EXPECT_FALSE(contiene(err, "paquete")) << err;
  // The "local" folder is created only when there is a package to copy.
  EXPECT_FALSE(std::filesystem::exists(datos() + "/local"));
}

TEST_F(Instalacion, ReemplazaLaCopiaVieja_yUnFalloNoLaRompe) {
  ASSERT_TRUE(instalar(dir_ / "descargas/programa", false));
  prueba::escribirArchivo(dir_ / "descargas/programa", "versión 2");
  ASSERT_TRUE(instalar(dir_ / "descargas/programa", false));
  EXPECT_EQ(prueba::leerArchivo(datos() + "/brevanto-impresion"), "versión 2");
  // The copy to ".nuevo" fails before the rename, so the installed file is never touched and keeps
  // version 2.
  EXPECT_FALSE(instalar(dir_ / "descargas/no-existe", false));
  EXPECT_EQ(prueba::leerArchivo(datos() + "/brevanto-impresion"), "versión 2");
}

TEST_F(Instalacion, SinCarpetaDeInicioFalla) {
  // autostart cannot be created under a plain file. Registration is the last step of instalar, so
  // its error is returned with the program already copied.
  prueba::escribirArchivo(dir_ / ".config", "un archivo donde iría la configuración");
  const Hecho r = instalar(dir_ / "descargas/programa", false);
  EXPECT_FALSE(r);
  // The program itself is already in place.
  EXPECT_EQ(prueba::leerArchivo(datos() + "/brevanto-impresion"), "programa nuevo");
}

// A quote in the path becomes \" in argumento, and valor then doubles the backslash, giving \\" in
// the file. A backslash ends up as four, and % as %%, since valor leaves it alone. The C++
// literals below double each backslash once more.
TEST(EntradaDeEscritorio, ComillasYCaracteresReservados) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  ASSERT_TRUE(
      detalle::escribirAcceso(dir.Ruta(), Acceso{"Caja", "/opt/a \"b\" $x`y`\\z 100%", "/opt",
                                                 "--segundo-plano", "Línea\nnueva", "/i"}));
  const std::string t = prueba::leerArchivo(dir / "Caja.desktop");
  // The value is escaped twice, as the format asks: once for the argument, once as a string.
  EXPECT_TRUE(contiene(
      t, "\nExec=\"/opt/a \\\\\"b\\\\\" \\\\$x\\\\`y\\\\`\\\\\\\\z 100%%\" \"--segundo-plano\"\n"))
      << t;
  // The line break is written as a backslash and an n, so the comment stays on one line and cannot
  // start a new key.
  EXPECT_TRUE(contiene(t, "\nComment=Línea\\nnueva\n")) << t;
}

}  // namespace
}  // namespace bv
