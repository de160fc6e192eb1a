// The Windows halves of the cloud backup's file handling, under Wine: files read and written
// in blocks under non-ASCII paths, their modification time, and the walk order of a folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/recorrido.h"
#include "base/fichero.h"
#include "base/rutas.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

class CarpetaPrueba : public testing::Test {
 protected:
  void SetUp() override {
    // A folder per test: ctest runs the tests of this file side by side, and one's clean-up
    // must not take the other's files.
    base_ = fs::temp_directory_path() /
            (L"bv-copia-\u00f1-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             fs::path(testing::UnitTest::GetInstance()->current_test_info()->name()).wstring());
    std::error_code ec;
    fs::remove_all(base_, ec);
    fs::create_directories(base_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  fs::path base_;
};

TEST_F(CarpetaPrueba, FicherosEnBloquesConFechaYTamano) {
  const std::string ruta = textoRuta(base_ / L"caf\u00e9.bin");
  auto e = Fichero::Crear(ruta, 0600);
  ASSERT_TRUE(e) << e.error().Mensaje();
  const std::string datos(100000, 'x');
  ASSERT_TRUE(e->Escribir(datos));
  ASSERT_TRUE(e->Cerrar());

  auto l = Fichero::Abrir(ruta);
  ASSERT_TRUE(l) << l.error().Mensaje();
  auto d = l->Datos();
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->regular);
  EXPECT_EQ(d->tam, datos.size());
  const auto ahora = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_LT(std::abs(d->segundos - ahora), 120) << d->segundos;
  std::string leido(datos.size() + 10, '\0');
  size_t total = 0;
  for (;;) {
    auto n = l->Leer(leido.data() + total, leido.size() - total);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    total += *n;
  }
  EXPECT_EQ(total, datos.size());
  ASSERT_TRUE(l->Rebobinar());
  char primero = 0;
  ASSERT_TRUE(l->Leer(&primero, 1));
  EXPECT_EQ(primero, 'x');

  EXPECT_FALSE(Fichero::Abrir(textoRuta(base_ / L"no-est\u00e1")));
  auto carpeta = Fichero::Abrir(textoRuta(base_));
  EXPECT_TRUE(!carpeta || !carpeta->Datos()->regular);
}

TEST_F(CarpetaPrueba, RecorridoEnOrdenDeBytesSinTmpNiCache) {
  for (const wchar_t* n :
       {L"MyFiles/b.txt", L"MyFiles/a.txt", L"MyFiles/\u00e1.txt", L"MyFiles/a/z.txt",
        L"MyFiles/Cache/x", L"MyFiles/c/Tmp/y", L"MyFiles/c/d"}) {
    fs::create_directories((base_ / n).parent_path());
    std::ofstream(base_ / n) << "1";
  }
  std::vector<std::string> vistos;
  recorrerCopia(textoRuta(base_), "MyFiles", [&](const std::string& n) { vistos.push_back(n); });
  EXPECT_EQ(vistos, (std::vector<std::string>{"MyFiles/a/z.txt", "MyFiles/a.txt", "MyFiles/b.txt",
                                              "MyFiles/c/d", "MyFiles/\xc3\xa1.txt"}));
}

}  // namespace
}  // namespace bv
