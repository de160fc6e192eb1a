/*
 * Runs the Linux PermitirTablets against shell scripts in a temporary folder, so no real firewall
 * is touched and no consent is asked for. PATH holds just that folder, which makes the scripts the
 * programs found by name. The fake pkexec appends its arguments to "orden", and the tests compare
 * that file and the error texts with what is expected.
 */
#include "shell/cortafuegos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apoyo/temporal.h"

namespace bv {
namespace {

// A fake pkexec that writes down the command it was asked to run and answers with the exit
// status in the file "respuesta"; fake firewall tools that do nothing.
class Cortafuegos : public testing::Test {
 protected:
  // The tests are skipped where /usr/sbin has a real tool, because herramienta looks there after
  // PATH and would find it in place of a missing fake.
  void SetUp() override {
    if (std::filesystem::exists("/usr/sbin/ufw") ||
        std::filesystem::exists("/usr/sbin/firewall-cmd")) {
      GTEST_SKIP() << "this machine has a real firewall tool in /usr/sbin";
    }
    std::filesystem::create_directories(dir_ / "bin");
    // Each argument is followed by "|" and each run ends with a line break, so an argument
    // containing a space still reads as one. With no "respuesta" file the exit status is 0. cat
    // has its full path because PATH no longer reaches /bin.
    programa("pkexec", "printf '%s|' \"$@\" >> \"" + (dir_ / "orden") + "\"; echo >> \"" +
                           (dir_ / "orden") + "\"\nexit $(/bin/cat \"" + (dir_ / "respuesta") +
                           "\" 2>/dev/null || echo 0)\n");
  }
  void programa(const std::string& nombre, const std::string& cuerpo) {
    prueba::escribirArchivo(dir_ / ("bin/" + nombre), "#!/bin/sh\n" + cuerpo);
    ::chmod((dir_ / ("bin/" + nombre)).c_str(), 0755);
  }

  // dir_ must stay declared before path_, whose initialiser uses it.
  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  prueba::VariableTemporal path_{"PATH", dir_ / "bin"};
};

TEST_F(Cortafuegos, ConUfw) {
  programa("ufw", "exit 0\n");
  ASSERT_TRUE(PermitirTablets(8080));
  EXPECT_EQ(prueba::leerArchivo(dir_ / "orden"),
            dir_ / "bin/ufw" + "|allow|8080/tcp|comment|Brevanto TPV|\n");
  // elevado turns 126 into the note with the manual command instead of reporting a bare exit code.
  prueba::escribirArchivo(dir_ / "respuesta", "126");
  const Hecho r = PermitirTablets(8080);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(),
            "no se ha dado permiso de administrador. Quien te ayude con el ordenador puede abrir "
            "el puerto con: "
            "sudo ufw allow 8080/tcp");
  // Without pkexec the owner cannot give consent at all: the same note.
  std::filesystem::remove(dir_ / "bin/pkexec");
  const Hecho sin = PermitirTablets(8080);
  ASSERT_FALSE(sin);
  EXPECT_EQ(sin.error().Mensaje(),
            "este ordenador no sabe pedir permiso de administrador. Quien te ayude con el "
            "ordenador puede "
            "abrir el puerto con: sudo ufw allow 8080/tcp");
}

TEST_F(Cortafuegos, ConFirewalld) {
  programa("firewall-cmd", "exit 0\n");
  ASSERT_TRUE(PermitirTablets(8081));
  const std::string fw = dir_ / "bin/firewall-cmd";
  // Two lines in this order: the permanent rule first, then the same port for the running
  // firewall.
  EXPECT_EQ(prueba::leerArchivo(dir_ / "orden"),
            fw + "|--permanent|--add-port=8081/tcp|\n" + fw + "|--add-port=8081/tcp|\n");
  std::filesystem::remove(dir_ / "bin/pkexec");
  const Hecho r = PermitirTablets(8081);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(),
            "este ordenador no sabe pedir permiso de administrador. Quien te ayude con el "
            "ordenador puede "
            "abrir el puerto con: sudo firewall-cmd --permanent --add-port=8081/tcp && sudo "
            "firewall-cmd --reload");
}

TEST_F(Cortafuegos, SinHerramientas) {
  Hecho r = PermitirTablets(8080);
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().Mensaje(),
      "no se encuentra en este ordenador un cortafuegos que Brevanto sepa abrir. Si las tablets "
      "siguen sin entrar, "
      "quien te ayude con el ordenador debe dejar entrar las conexiones al puerto 8080 (TCP)");
  // The search for a firewall tool comes before the one for pkexec, so removing pkexec leaves the
  // message unchanged.
  std::filesystem::remove(dir_ / "bin/pkexec");
  r = PermitirTablets(8080);
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().Mensaje(),
      "no se encuentra en este ordenador un cortafuegos que Brevanto sepa abrir. Si las tablets "
      "siguen sin entrar, "
      "quien te ayude con el ordenador debe dejar entrar las conexiones al puerto 8080 (TCP)");
}

}  // namespace
}  // namespace bv
