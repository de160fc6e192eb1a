/*
 * Tests two pure checks against tables of accepted and refused inputs: where an archive entry
 * lands under a folder, and which version strings are valid. The expected paths are the POSIX
 * ones, where a backslash stays in the name.
 */
#include "package/entrada.h"

#include <gtest/gtest.h>

#include "package/version.h"

namespace bv {
namespace {

TEST(RutaDeEntrada, DentroOFuera) {
  struct Caso {
    const char* nombre;
    const char* esperado;  // null: refused
  };
  // The prefix compared ends in "/", so "../paquete-otro/x" becomes "/d/paquete-otro/x" and fails
  // although it begins with "/d/paquete".
  for (const Caso c : {
           Caso{"version.txt", "/d/paquete/version.txt"},
           Caso{"app/index.php", "/d/paquete/app/index.php"},
           Caso{"app/", "/d/paquete/app"},
           Caso{"app/./x/../y", "/d/paquete/app/y"},
           Caso{"a\\b", "/d/paquete/a\\b"},  // an ordinary character here
           Caso{"../fuera", nullptr},
           Caso{"app/../../fuera", nullptr},
           Caso{"../paquete-otro/x", nullptr},
           Caso{"/etc/passwd", nullptr},
           Caso{"", nullptr},
           Caso{"/", nullptr},
           Caso{".", nullptr},
           Caso{"app/..", nullptr},
       }) {
    const auto r = rutaDeEntrada("/d/paquete", c.nombre);
    if (c.esperado == nullptr) {
      EXPECT_FALSE(r.has_value()) << c.nombre << " -> " << r.value_or("");
    } else {
      EXPECT_EQ(r.value_or("(rechazada)"), c.esperado) << c.nombre;
    }
  }
  // The folder given with a final "/" or unclean steps is the same folder.
  EXPECT_EQ(rutaDeEntrada("/d/./paquete/", "a").value_or(""), "/d/paquete/a");
  // The folder itself is not inside itself: this joins to "/d/paquete", which lacks the prefix's
  // final "/".
  EXPECT_FALSE(rutaDeEntrada("/d/paquete/", "../paquete").has_value());
}

TEST(VersionValida, Reglas) {
  // The longest here has 40 characters; the refused table has one of 41.
  for (const char* bien :
       {"2026.09.29", "2.1", "a", "v1_2-3.B", "1234567890123456789012345678901234567890"}) {
    EXPECT_TRUE(versionValida(bien)) << bien;
  }
  for (const char* mal : {"", "1/2", "1\\2", "1..2", "..",
                          "12345678901234567890123456789012345678901", "2026 09", "ñ", "1:2"}) {
    EXPECT_FALSE(versionValida(mal)) << mal;
  }
}

}  // namespace
}  // namespace bv
