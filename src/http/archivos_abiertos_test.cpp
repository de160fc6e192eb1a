#include "http/archivos_abiertos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "http/archivo_estatico.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// A scratch folder with std::filesystem alone, so that this test also runs under Wine.
struct Carpeta {
  Carpeta() : ruta(std::filesystem::temp_directory_path() / ("bv-abiertos-" + std::to_string(std::random_device()()))) {
    std::filesystem::create_directories(ruta);
  }
  ~Carpeta() {
    std::error_code ec;
    std::filesystem::remove_all(ruta, ec);
  }
  std::string escribir(const std::string& nombre, const std::string& datos) const {
    std::ofstream(ruta / nombre, std::ios::binary | std::ios::trunc) << datos;
    return (ruta / nombre).string();
  }
  std::filesystem::path ruta;
};

struct Abiertos : testing::Test {
  Monotono ahora = Monotono{} + 1000h;
  ArchivosAbiertos abiertos{2, 1000ms, [this] { return ahora; }};
  Carpeta dir;
};

TEST_F(Abiertos, UnArchivoSeGuardaDuranteSuVida_yLuegoSeAbreDeNuevo) {
  const std::string css = dir.escribir("a.css", "uno");
  auto primero = abiertos.Abrir(css);
  ASSERT_TRUE(primero);
  // Rewritten in place: within the life the kept entry answers, with the facts of its opening.
  dir.escribir("a.css", "cuatro");
  ahora += 999ms;
  auto segundo = abiertos.Abrir(css);
  ASSERT_TRUE(segundo);
  EXPECT_EQ(segundo->get(), primero->get());
  EXPECT_EQ((*segundo)->archivo.Tamano(), 3u);
  ahora += 1ms;
  auto tercero = abiertos.Abrir(css);
  ASSERT_TRUE(tercero);
  EXPECT_NE(tercero->get(), primero->get());
  EXPECT_EQ((*tercero)->archivo.Tamano(), 6u);
  EXPECT_NE((*tercero)->campos.find("Content-Length: 6\r\n"), std::string::npos);
  // The first entry stays usable by whoever still sends it.
  char b[3];
  auto n = (*primero)->archivo.LeerEn(0, b, sizeof b);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
}

TEST_F(Abiertos, LoQueNoSeAbreNoSeGuarda_yLaTablaTieneTope) {
  const std::string tarde = (dir.ruta / "tarde.js").string();
  EXPECT_FALSE(abiertos.Abrir(tarde));
  std::filesystem::create_directories(dir.ruta / "carpeta.css");
  EXPECT_FALSE(abiertos.Abrir((dir.ruta / "carpeta.css").string()));
  EXPECT_EQ(abiertos.Tamano(), 0u);
  dir.escribir("tarde.js", "x");
  EXPECT_TRUE(abiertos.Abrir(tarde)) << "a file that appears is found at once";

  ASSERT_TRUE(abiertos.Abrir(dir.escribir("b.css", "b")));
  ahora += 10ms;
  ASSERT_TRUE(abiertos.Abrir(dir.escribir("c.css", "c")));
  EXPECT_EQ(abiertos.Tamano(), 2u);
}

// The head lines kept for a whole file are the ones the general answer has, in its order.
TEST_F(Abiertos, LineasDeCabeceraComoLasDeLaRespuestaGeneral) {
  for (const auto& [nombre, datos] : {std::pair<std::string, std::string>{"a.js", "var a;"},
                                      {"sin_extension", "<!doctype html><p>"},
                                      {"vacio.css", ""}}) {
    SCOPED_TRACE(nombre);
    auto a = abrirArchivo(dir.escribir(nombre, datos));
    ASSERT_TRUE(a);
    CabecerasEntrantes get;
    get.method(http::verb::get);
    get.target("/" + nombre);
    const PlanArchivo plan =
        planArchivo(get, (*a)->tipo, (*a)->archivo.Tamano(), (*a)->archivo.Modificado(), std::time(nullptr));
    std::string lineas;
    for (const auto& c : plan.cabeceras) {
      lineas += std::string(vista(c.name_string())) + ": " + std::string(vista(c.value())) + "\r\n";
    }
    EXPECT_EQ((*a)->campos, lineas);
    EXPECT_EQ(plan.cabeceras.result(), http::status::ok);
  }
}

}  // namespace
}  // namespace bv
