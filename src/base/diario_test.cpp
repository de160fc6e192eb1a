#include "base/diario.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "apoyo/temporal.h"
#include "base/reloj_falso.h"

namespace bv {
namespace {

TEST(Diario, LineaConFechaLocalYFinDeLinea) {
  prueba::VariableTemporal tz("TZ", "UTC");
  tzset();
  const Pared t = std::chrono::sys_days{std::chrono::year{2026} / 3 / 7} + std::chrono::hours(9) +
                  std::chrono::minutes(5) + std::chrono::seconds(2);
  EXPECT_EQ(lineaDeDiario(t, "hola"), "2026/03/07 09:05:02 hola\n");
  EXPECT_EQ(lineaDeDiario(t, "ya tiene\n"), "2026/03/07 09:05:02 ya tiene\n");
  EXPECT_EQ(lineaDeDiario(t, ""), "2026/03/07 09:05:02 \n");
}

TEST(Diario, HilosNoMezclanLineas) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  RelojFalso reloj;
  Diario diario(reloj);
  auto salida = Fichero::Anexar(dir / "agente.log", 0644);
  ASSERT_TRUE(salida);
  diario.Dirigir(std::move(*salida));
  const std::string largo(3000, 'x');
  std::vector<std::thread> hilos;
  for (int h = 0; h < 8; ++h) {
    hilos.emplace_back([&, h] {
      for (int i = 0; i < 200; ++i) diario.Escribir(std::to_string(h) + largo);
    });
  }
  for (auto& t : hilos) t.join();
  const std::string todo = prueba::leerArchivo(dir / "agente.log");
  size_t lineas = 0;
  for (size_t inicio = 0; inicio < todo.size(); ++lineas) {
    const size_t fin = todo.find('\n', inicio);
    ASSERT_NE(fin, std::string::npos);
    const std::string linea = todo.substr(inicio, fin - inicio);
    // "YYYY/MM/DD HH:MM:SS " + digit + 3000 x
    ASSERT_EQ(linea.size(), 20u + 1 + largo.size()) << "línea " << lineas;
    ASSERT_EQ(linea.substr(21), largo);
    inicio = fin + 1;
  }
  EXPECT_EQ(lineas, 8u * 200);
}

// A program that runs for months: past its limit the log becomes ".1" (the generation
// before it goes) and a new file begins, line by line, no line split or lost.
TEST(Diario, SeRotaMientrasCorre) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string log = dir / "agente.log";
  prueba::escribirArchivo(log + ".1", "generación vieja");
  RelojFalso reloj;
  Diario diario(reloj);
  ASSERT_TRUE(diario.DirigirA(log, 100));
  const std::string msj(28, 'a');  // with its digit, 20 + 29 + 1 = 50 bytes a line
  diario.Escribir(msj + "1");
  diario.Escribir(msj + "2");
  EXPECT_EQ(prueba::leerArchivo(log + ".1"), "generación vieja") << "at the limit, not past it";
  diario.Escribir(msj + "3");
  // Three lines took it past: it went aside whole, and the next line starts a new file.
  const std::string primera = prueba::leerArchivo(log + ".1");
  EXPECT_EQ(primera.size(), 3u * 50) << primera;
  EXPECT_NE(primera.find(msj + "3\n"), std::string::npos);
  EXPECT_EQ(prueba::leerArchivo(log), "");
  diario.Escribir(msj + "4");
  EXPECT_NE(prueba::leerArchivo(log).find(msj + "4\n"), std::string::npos);
  EXPECT_EQ(prueba::permisos(log) & 0777, 0644);
}

}  // namespace
}  // namespace bv
