/*
 * Prints through Archivo into a temporary folder and reads the file back to check that tickets are
 * appended byte for byte. It also checks the printer list as JSON, and that impresoraDePrueba
 * builds the printer from two environment variables, which the last test sets for each row before
 * calling it.
 */
#include "print_agent/archivo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apoyo/temporal.h"

namespace bv {
namespace {

TEST(Archivo, TicketsSeguidosTrasLoQueHabia_SeaCualSeaLaImpresora) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string f = dir / "tickets.bin";
  prueba::escribirArchivo(f, "antes");
  Archivo a(f, 0);
  // The length is given because the ticket ends in a zero byte: built from the bare literal, the
  // string would stop there with 9 bytes instead of 10.
  const std::string t1("\x1b@Hola\n\x1dV\x00", 10);
  ASSERT_TRUE(a.Imprimir("Archivo", t1));
  ASSERT_TRUE(a.Imprimir("Otra impresora", "segundo"));
  ASSERT_TRUE(a.Imprimir("", ""));
  EXPECT_EQ(prueba::leerArchivo(f), "antes" + t1 + "segundo");
}

TEST(Archivo, CreaCon0644_yFallaSinCarpeta) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const mode_t antes = ::umask(022);
  ASSERT_TRUE(Archivo(dir / "nuevo.bin", 0).Imprimir("x", "y"));
  ::umask(antes);
  EXPECT_EQ(prueba::permisos(dir / "nuevo.bin"), 0644);

  const Hecho r = Archivo(dir / "falta/t.bin", 0).Imprimir("x", "y");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Mensaje().find("falta/t.bin"), std::string::npos);
  // No mode can be read for the folder, so the failed print did not create it.
  EXPECT_EQ(prueba::permisos(dir / "falta"), -1);
}

TEST(Archivo, ListaYPredeterminada_y_Json) {
  Archivo sin("x", 0);
  auto l = sin.Lista();
  ASSERT_TRUE(l);
  ASSERT_EQ(l->size(), 1u);
  EXPECT_EQ(sin.Predeterminada(), "Archivo");
  // A width of 0 means unknown and is left out of the JSON.
  EXPECT_EQ(nlohmann::ordered_json(*l).dump(), R"([{"nombre":"Archivo"}])");
  EXPECT_EQ(nlohmann::ordered_json(*Archivo("x", 80).Lista()).dump(),
            R"([{"nombre":"Archivo","ancho":80}])");
}

TEST(Archivo, ImpresoraDePruebaDesdeElEntorno) {
  struct Caso {
    std::optional<std::string> archivo;
    std::optional<std::string> ancho;
    bool hay;
    int anchoEsperado;
  };
  // The width must be a whole number from first to last character: "80mm" and " 80" give 0, not
  // 80, and so does a number too large for an int. A sign is accepted, even a minus. An empty path
  // counts as none.
  const Caso casos[] = {
      {"/tmp/t.bin", std::nullopt, true, 0},
      {"/tmp/t.bin", "80", true, 80},
      {"/tmp/t.bin", "+58", true, 58},
      {"/tmp/t.bin", "-3", true, -3},
      {"/tmp/t.bin", "80mm", true, 0},
      {"/tmp/t.bin", " 80", true, 0},
      {"/tmp/t.bin", "+-5", true, 0},
      {"/tmp/t.bin", "99999999999", true, 0},
      {"", "80", false, 0},
      {std::nullopt, "80", false, 0},
  };
  for (const auto& c : casos) {
    prueba::VariableTemporal v1("BV_IMPRESORA_ARCHIVO", c.archivo);
    prueba::VariableTemporal v2("BV_ANCHO", c.ancho);
    const auto i = impresoraDePrueba();
    ASSERT_EQ(i != nullptr, c.hay) << c.archivo.value_or("(sin)");
    if (!i) continue;
    const auto* a = dynamic_cast<const Archivo*>(i.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Ruta(), *c.archivo);
    EXPECT_EQ(a->Ancho(), c.anchoEsperado) << c.ancho.value_or("(sin)");
  }
}

}  // namespace
}  // namespace bv
