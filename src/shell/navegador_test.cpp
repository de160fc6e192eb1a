#include "shell/navegador.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// Fake browsers: each writes its name and arguments, one per line, into a file.
class Navegadores : public testing::Test {
 protected:
  void falso(const std::string& nombre) {
    const std::string r = dir_ / ("bin/" + nombre);
    prueba::escribirArchivo(r, "#!/bin/sh\n{ echo " + nombre + "; printf '%s\\n' \"$@\"; } > \"" +
                                   (dir_ / "abierto.tmp") + "\"\n/bin/mv \"" +
                                   (dir_ / "abierto.tmp") + "\" \"" + (dir_ / "abierto") + "\"\n");
    ::chmod(r.c_str(), 0755);
  }
  std::string abierto() {
    prueba::esperarA([&] { return std::filesystem::exists(dir_ / "abierto"); }, 5s);
    return prueba::leerArchivo(dir_ / "abierto");
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
  prueba::VariableTemporal path_{"PATH", dir_ / "bin"};
  prueba::VariableTemporal datos_{"LOCALAPPDATA", dir_ / "datos"};
  void SetUp() override { std::filesystem::create_directories(dir_ / "bin"); }
};

TEST_F(Navegadores, OrdenDeLosCandidatos) {
  EXPECT_EQ(navegadorApp(), "");
  std::filesystem::create_directories(dir_ / "bin/microsoft-edge");  // a folder does not count
  falso("chromium");
  EXPECT_EQ(navegadorApp(), dir_ / "bin/chromium");
  falso("google-chrome");
  EXPECT_EQ(navegadorApp(), dir_ / "bin/google-chrome");
  falso("microsoft-edge-stable");
  EXPECT_EQ(navegadorApp(), dir_ / "bin/microsoft-edge-stable");
}

TEST_F(Navegadores, VentanaConLosSeisArgumentos) {
  falso("google-chrome");
  falso("xdg-open");
  abrirVentana("http://localhost:8080");
  EXPECT_EQ(abierto(),
            "google-chrome\n--app=http://localhost:8080\n--start-fullscreen\n--user-data-dir=" +
                (dir_ / "datos/Brevanto/ventana") +
                "\n--no-first-run\n--no-default-browser-check\n--disable-features=Translate\n");
}

TEST_F(Navegadores, SinNavegadorDeVentanaUsaElPredeterminado) {
  falso("xdg-open");
  abrirVentana("http://127.0.0.1:9181/abrir");
  EXPECT_EQ(abierto(), "xdg-open\nhttp://127.0.0.1:9181/abrir\n");
  // Without any browser nothing is started and the calls return at once. A leftover
  // xdg-open that cannot be run is not a browser either.
  std::filesystem::remove(dir_ / "abierto");
  std::filesystem::remove(dir_ / "bin/xdg-open");
  falso("xdg-open");
  ::chmod((dir_ / "bin/xdg-open").c_str(), 0644);
  EXPECT_EQ(navegadorApp(), "");
  const auto inicio = std::chrono::steady_clock::now();
  abrirVentana("http://127.0.0.1:9181/");
  abrirNavegador("http://127.0.0.1:9181/");
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "abierto"));
  // And the same calls do open once a browser is there again.
  ::chmod((dir_ / "bin/xdg-open").c_str(), 0755);
  abrirNavegador("http://127.0.0.1:9181/");
  EXPECT_EQ(abierto(), "xdg-open\nhttp://127.0.0.1:9181/\n");
}

}  // namespace
}  // namespace bv
