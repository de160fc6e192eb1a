// The real print agent against a demo print queue on loopback: tickets queued on the POS come
// out of the file printer byte for byte, and the queue hears about every job.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "cola_demo.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

TEST(Agente, ImprimeLoQueLaColaEncolaYAvisa) {
  prueba::CarpetaTemporal dir;
  auto c = ColaDemo::Nueva("0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(c);
  ColaDemo& cola = **c;
  std::string todos;
  for (int b = 0; b < 256; ++b) todos.push_back(static_cast<char>(b));
  const std::string t1 = ticketDeMuestra(1) + todos;
  const std::string t2 = ticketDeMuestra(2);
  cola.Encolar("Barra", "", t1);
  cola.Encolar("Cocina", "Impresora de cocina", t2);
  cola.EncolarJson(R"({"id":99,"destino":"Terraza","escpos":"%%%%"})");

  std::filesystem::create_directories(dir / "Brevanto");
  prueba::escribirArchivo(dir / "Brevanto/config.json",
                          "{\"url\": \"" + cola.Url() + "\", \"token\": \"" + cola.Token() + "\"}");
  prueba::Proceso agente(BV_RUTA_IMPRESION, {"--segundo-plano"},
                         {{"LOCALAPPDATA", dir.Ruta()},
                          {"HOME", dir.Ruta()},
                          {"BV_PUERTO", std::to_string(prueba::puertoLibre())},
                          {"BV_NO_INSTALAR", "1"},
                          {"BV_CONFIG", std::nullopt},
                          {"HTTP_PROXY", std::nullopt},
                          {"BV_IMPRESORA_ARCHIVO", dir / "tickets.bin"}});

  const auto contar = [&](const std::string& accion) {
    size_t n = 0;
    for (const auto& p : cola.Peticiones()) n += p.Consulta("action") == accion;
    return n;
  };
  ASSERT_TRUE(prueba::esperarA([&] { return contar("print-done") == 2 && contar("print-error") == 1; }, 10s))
      << prueba::leerArchivo(dir / "Brevanto/agente.log");
  EXPECT_EQ(prueba::leerArchivo(dir / "tickets.bin"), t1 + t2);

  for (const auto& p : cola.Peticiones()) {
    EXPECT_EQ(p.Consulta("token"), cola.Token());
    EXPECT_EQ(p.Consulta("v"), BV_VERSION);
    if (p.Consulta("action") == "print-error") {
      EXPECT_EQ(p.Consulta("id"), "99");
      EXPECT_EQ(p.Campo("error"), "base64 no válido en el byte 0");
    }
    if (p.Consulta("action") == "print-impresoras") {
      EXPECT_EQ(p.Campo("impresoras"), R"([{"nombre":"Archivo"}])");
      EXPECT_EQ(p.Campo("predeterminada"), "Archivo");
    }
  }
  EXPECT_EQ(cola.Peticiones().front().Consulta("action"), "print-impresoras");
  EXPECT_EQ(contar("print-impresoras"), 1u);
}

}  // namespace
}  // namespace bv
