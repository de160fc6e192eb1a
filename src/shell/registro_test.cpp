/*
 * Prepares a folder, points a log of its own at it with registro, writes one line and looks at
 * where that line and the older contents ended up. Both the files on disk and standard error are
 * checked.
 */
#include "shell/registro.h"

#include <gtest/gtest.h>

#include "apoyo/temporal.h"
#include "base/reloj_falso.h"

namespace bv {
namespace {

TEST(Registro, RotaSoloPorEncimaDelLimite) {
  struct Caso {
    size_t tam;
    bool rota;
  };
  // Just under the limit, a line more stays below it (past it while running:
  // Diario.SeRotaMientrasCorre).
  for (const Caso c : {Caso{1048577, true}, Caso{1048576 - 100, false}, Caso{10, false}}) {
    CarpetaPrivada dir = prueba::carpetaTemporal();
    const std::string log = dir / "agente.log";
    prueba::escribirArchivo(log, std::string(c.tam, 'a'));
    // An older generation is there from the start: rotation must replace it, and without rotation
    // it must stay untouched.
    prueba::escribirArchivo(log + ".1", "generación vieja");
    RelojFalso reloj;
    Diario diario(reloj);
    registro(dir.Ruta(), diario);
    const std::string linea = "programa de impresión 2026.09.29 en marcha";
    diario.Escribir(linea);
    const std::string ahora = prueba::leerArchivo(log);
    if (c.rota) {
      EXPECT_EQ(prueba::leerArchivo(log + ".1"), std::string(c.tam, 'a'));
      // A fresh file holds just this line: a 20-byte prefix, the text and a newline. With the 43
      // bytes of this text that is 64, so the middle case ends at 1048476 + 64 = 1048540, still
      // under the limit.
      EXPECT_EQ(ahora.size(), 20 + linea.size() + 1) << ahora;
    } else {
      EXPECT_EQ(prueba::leerArchivo(log + ".1"), "generación vieja");
      EXPECT_EQ(ahora.substr(0, c.tam), std::string(c.tam, 'a'));
      EXPECT_EQ(ahora.size(), c.tam + 20 + linea.size() + 1);
    }
    EXPECT_NE(ahora.find(" programa de impresión 2026.09.29 en marcha\n"), std::string::npos);
  }
}

TEST(Registro, CreaLaCarpeta_yTrasUnFalloSigueEnErrorEstandar) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  RelojFalso reloj;
  {
    Diario diario(reloj);
    registro(dir / "a/b/Brevanto", diario);
    diario.Escribir("hola");
    EXPECT_EQ(prueba::permisos(dir / "a/b/Brevanto/agente.log") & 0777, 0644);
  }
  // The data folder cannot be made (a file stands in the way): nothing breaks.
  prueba::escribirArchivo(dir / "archivo", "x");
  Diario diario(reloj);
  registro(dir / "archivo/Brevanto", diario);
  // The capture must begin before the write, or the line would go to the real standard error.
  testing::internal::CaptureStderr();
  diario.Escribir("a error estándar");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("a error estándar\n"), std::string::npos);
}

}  // namespace
}  // namespace bv
