#include "http/archivos_abiertos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "http/apoyo_carpeta.h"
#include "http/archivo_estatico.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

using Carpeta = prueba::CarpetaDeArchivos;

struct Abiertos : testing::Test {
  Monotono ahora = Monotono{} + 1000h;
  ArchivosAbiertos abiertos{2, 1000ms, [this] { return ahora; }};
  Carpeta dir;
};

TEST_F(Abiertos, UnArchivoSeGuardaDuranteSuVida_yLuegoSeAbreDeNuevo) {
  const std::string css = dir.escribir("a.css", "uno");
  auto primero = abiertos.Abrir(css);
  ASSERT_TRUE(primero);
  ahora += 999ms;
  auto segundo = abiertos.Abrir(css);
  ASSERT_TRUE(segundo);
  EXPECT_EQ(segundo->get(), primero->get());
  ahora += 1ms;
  auto tercero = abiertos.Abrir(css);
  ASSERT_TRUE(tercero);
  EXPECT_NE(tercero->get(), primero->get());
}

// Rewritten in place (the same file, other bytes) within the life: the kept entry no longer
// describes the file, so it is not handed out. The old entry stays usable by whoever still
// sends it.
TEST_F(Abiertos, UnArchivoCambiadoEnSuSitioNoSeDaDeLaTabla) {
  struct Caso {
    const char* nombre;
    std::string nuevo;
  };
  for (const Caso& caso : {Caso{"mas corto", "ab"}, Caso{"mas largo", std::string(5000, 'x')},
                           Caso{"mismo tamano", "UNO"}}) {
    SCOPED_TRACE(caso.nombre);
    const std::string css = dir.escribir("a.css", "uno");
    auto primero = abiertos.Abrir(css);
    ASSERT_TRUE(primero);
    ahora += 10ms;
    // "Mismo tamano" needs a date of its own: the same second's rewrite of the same size may
    // carry the same time on a coarse clock, and its bytes go out right anyway.
    if (caso.nuevo.size() == 3) std::this_thread::sleep_for(20ms);
    dir.escribir("a.css", caso.nuevo);
    auto segundo = abiertos.Abrir(css);
    ASSERT_TRUE(segundo);
    EXPECT_NE(segundo->get(), primero->get());
    EXPECT_EQ((*segundo)->archivo.Tamano(), caso.nuevo.size());
    EXPECT_NE(
        (*segundo)->campos.find("Content-Length: " + std::to_string(caso.nuevo.size()) + "\r\n"),
        std::string::npos);
    EXPECT_EQ(abiertos.Abrir(css)->get(), segundo->get()) << "the new entry is kept in turn";
    char b[3];
    EXPECT_TRUE((*primero)->archivo.LeerEn(0, b, sizeof b));
    ahora += 2000ms;
  }
}

// Deleted within the life: not handed out, and its handle not kept. (Not under Wine: see
// Servidor.UnArchivoBorradoNoSeSirveDeLoGuardado.)
TEST_F(Abiertos, UnArchivoBorradoNoSeDaDeLaTabla) {
  const std::string css = dir.escribir("a.css", "uno");
  ASSERT_TRUE(abiertos.Abrir(css));
  ahora += 10ms;
  std::filesystem::remove(css);
  EXPECT_FALSE(abiertos.Abrir(css));
  EXPECT_EQ(abiertos.Tamano(), 0u);
}

// An entry past its life is closed by the next use of the table, whatever path that asks.
TEST_F(Abiertos, LasEntradasVencidasSeCierranAlUsarLaTabla) {
  std::weak_ptr<const ArchivoAbierto> viejo;
  {
    auto a = abiertos.Abrir(dir.escribir("a.css", "a"));
    ASSERT_TRUE(a);
    viejo = *a;
  }
  ahora += 500ms;
  ASSERT_TRUE(abiertos.Abrir(dir.escribir("b.css", "b")));
  EXPECT_FALSE(viejo.expired()) << "within its life the entry stays";
  ahora += 600ms;
  EXPECT_FALSE(abiertos.Abrir((dir.ruta / "ninguno.css").string()));
  EXPECT_TRUE(viejo.expired()) << "past its life the handle is closed";
  EXPECT_EQ(abiertos.Tamano(), 1u);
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
    const PlanArchivo plan = planArchivo(get, (*a)->tipo, (*a)->archivo.Tamano(),
                                         (*a)->archivo.Modificado(), std::time(nullptr));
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
