// The Windows halves of the package code: where an archive entry may land (drive letters,
// backslashes, folder names without regard to case), and the files the package streams
// through, under a non-ASCII path.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/carpetas.h"
#include "base/fichero.h"
#include "base/rutas.h"
#include "package/copiar.h"
#include "package/entrada.h"

namespace bv {
namespace {

TEST(RutaDeEntrada, NombresDeWindows) {
  struct Caso {
    const char* nombre;
    const char* esperado;  // null: refused
  };
  for (const Caso c : {
           Caso{"app/index.php", "C:\\datos\\programa\\2.1\\app\\index.php"},
           Caso{"app\\index.php", "C:\\datos\\programa\\2.1\\app\\index.php"},
           Caso{"app/", "C:\\datos\\programa\\2.1\\app"},
           Caso{"../2.2/x", nullptr},
           Caso{"app\\..\\..\\x", nullptr},
           Caso{"C:/Windows/x.dll", nullptr},
           Caso{"C:x.dll", nullptr},
           Caso{"/x", nullptr},
           Caso{"\\x", nullptr},
           Caso{"\\\\servidor\\recurso\\x", nullptr},
           Caso{"a.txt:flujo", nullptr},
           Caso{"", nullptr},
           Caso{"/", nullptr},
       }) {
    const auto r = rutaDeEntrada("C:\\datos\\programa\\2.1", c.nombre);
    if (c.esperado == nullptr) {
      EXPECT_FALSE(r.has_value()) << c.nombre << " -> " << r.value_or("");
    } else {
      EXPECT_EQ(r.value_or("(rechazada)"), c.esperado) << c.nombre;
    }
  }
  // The folder may be given with forward slashes or another letter case.
  EXPECT_EQ(rutaDeEntrada("c:/Datos/programa/2.1/", "a").value_or(""),
            "c:\\Datos\\programa\\2.1\\a");
}

TEST(ArchivosDelPaquete, LecturaYEscritura) {
  const std::filesystem::path base = std::filesystem::temp_directory_path() / L"bv-paquete-\u00f1";
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  ASSERT_TRUE(crearCarpetas(textoRuta(base / L"app/MyFiles"), 0755));
  const std::string archivo = textoRuta(base / L"app/caf\u00e9.php");
  {
    auto e = Fichero::Crear(archivo, 0644);
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->Escribir("0123456789"));
    ASSERT_TRUE(e->Cerrar());
  }
  {
    auto l = Fichero::Abrir(archivo);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->Datos()->tam, 10u);
    char b[8] = {};
    auto n = l->LeerEn(b, 4, 6);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(b, *n), "6789");
    n = l->LeerEn(b, 4, 10);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 0u);
  }
  // Closed first: a file still open is only marked for deletion, and the folder's removal
  // would wait for it.
  std::filesystem::remove_all(base, ec);
}

TEST(ArchivosDelPaquete, CopiaDeLaApp) {
  const std::filesystem::path base = std::filesystem::temp_directory_path() / L"bv-app-\u00f1";
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  ASSERT_TRUE(crearCarpetas(textoRuta(base / L"app/MyFiles"), 0755));
  {
    auto e = Fichero::Crear(textoRuta(base / L"app/caf\u00e9.php"), 0644);
    ASSERT_TRUE(e && e->Cerrar());
  }
  {
    auto e = Fichero::Crear(textoRuta(base / L"app/MyFiles/x"), 0644);
    ASSERT_TRUE(e && e->Cerrar());
  }
  ASSERT_TRUE(copiarApp(textoRuta(base / L"app"), textoRuta(base / L"copia")));
  EXPECT_TRUE(std::filesystem::exists(base / L"copia/caf\u00e9.php"));
  EXPECT_FALSE(std::filesystem::exists(base / L"copia/MyFiles"));
  std::filesystem::remove_all(base, ec);
}

}  // namespace
}  // namespace bv
