// The Windows halves of base and shell that are cheap to run under Wine: the environment
// read as UTF-8, append-only files under non-ASCII paths, and the user's known folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/carpetas.h"
#include "base/disco.h"
#include "base/entorno.h"
#include "base/programa.h"
#include "base/rutas.h"
#include "print_agent/archivo.h"
#include "shell/datos.h"

namespace bv {
namespace {

// Binary mode keeps CR, LF and NUL bytes as they are on disk. A file that cannot be opened gives
// an empty string, so the comparison fails instead of throwing.
std::string leer(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Entorno, LeeElValorEnUtf8_yVacioSinVariable) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"BV_PRUEBA_\u00d1", L"caf\u00e9 \u20ac"));
  EXPECT_EQ(variable("BV_PRUEBA_Ñ"), "café €");
  // A null value deletes the variable, so the next read is of a missing one and must give empty
  // text, not an error.
  ASSERT_TRUE(SetEnvironmentVariableW(L"BV_PRUEBA_\u00d1", nullptr));
  EXPECT_EQ(variable("BV_PRUEBA_Ñ"), "");
}

TEST(Entorno, TodoElEntornoYNombresSinMayusculas) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"BV_TODO", L"caf\u00e9"));
  const auto todo = entornoDelProceso();
  // Each entry is the name and the value joined by "=", already in UTF-8.
  EXPECT_NE(std::find(todo.begin(), todo.end(), "BV_TODO=café"), todo.end());
  EXPECT_TRUE(nombresSinMayusculas());
  SetEnvironmentVariableW(L"BV_TODO", nullptr);
}

TEST(Anexar, AnadeAlFinalBajoRutaNoAscii_yFallaSinCarpeta) {
  const std::filesystem::path base = std::filesystem::temp_directory_path() / L"bv-prueba-\u00f1";
  std::error_code ec;
  // Leftovers of an earlier run would be appended to and break the exact comparisons below. The ec
  // form does not throw when the removal fails.
  std::filesystem::remove_all(base, ec);
  ASSERT_TRUE(crearCarpetas(textoRuta(base / L"a\u00e9"), 0700));
  const std::string archivo = textoRuta(base / L"a\u00e9" / L"tickets-\u20ac.bin");

  // The length is explicit because the third byte is NUL: built from the literal alone, the string
  // would stop after two bytes. CR LF is there to show that no newline is translated.
  const std::string ticket("\x1b@\x00\xff\r\n", 6);
  ASSERT_TRUE(AnexarArchivo(archivo, ticket, 0644));
  {
    auto a = Fichero::Anexar(archivo, 0644);
    ASSERT_TRUE(a) << a.error().Mensaje();
    ASSERT_TRUE(a->Escribir("dos"));
  }
  EXPECT_EQ(leer(ruta(archivo)), ticket + "dos");

  // The file printer on top of it: every ticket lands in the same file.
  Archivo impresora(archivo, 80);
  ASSERT_TRUE(impresora.Imprimir("Otra", "tres"));
  EXPECT_EQ(leer(ruta(archivo)), ticket + "dostres");

  // The folder "falta" is never created, so the append must fail rather than create it.
  const Hecho r = AnexarArchivo(textoRuta(base / L"falta" / L"t.bin"), "x", 0644);
  ASSERT_FALSE(r);
  // rfind from position 0 can match only at the start: the message must begin with "abrir ".
  EXPECT_EQ(r.error().Mensaje().rfind("abrir ", 0), 0u) << r.error().Mensaje();
  std::filesystem::remove_all(base, ec);
}

TEST(Carpetas, ConocidasYPrograma) {
  for (const Conocida c : {Conocida::Inicio, Conocida::Escritorio}) {
    const auto carpeta = carpetaConocida(c);
    ASSERT_TRUE(carpeta) << carpeta.error().Mensaje();
    EXPECT_TRUE(ruta(*carpeta).is_absolute()) << *carpeta;
  }
  // The Startup folder, whatever the letter case of this Windows.
  std::string inicio = *carpetaConocida(Conocida::Inicio);
  // tolower is undefined for negative values, and the UTF-8 bytes of an accented user name are
  // negative in a signed char, hence the cast.
  for (char& c : inicio) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(inicio.find("startup"), std::string::npos) << inicio;

  EXPECT_EQ(ejecutable("brevanto-impresion"), "brevanto-impresion.exe");
  const auto yo = rutaDelPrograma();
  ASSERT_TRUE(yo) << yo.error().Mensaje();
  EXPECT_TRUE(std::filesystem::exists(ruta(*yo))) << *yo;
}

}  // namespace
}  // namespace bv
