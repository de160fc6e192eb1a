// The real print agent against a demo print queue on loopback: tickets queued on the POS come
// out of the file printer byte for byte, and the queue hears about every job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "cola_demo.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

TEST(Agente, ImprimeLoQueLaColaEncolaYAvisa) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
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
  ASSERT_TRUE(prueba::esperarA(
      [&] { return contar("print-done") == 2 && contar("print-error") == 1; }, 10s))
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

// The program killed around printing, then started again: a ticket the printer never took
// prints after the start, and one it took prints once, whatever became of its report. The
// printer is a FIFO: it takes nothing until the test reads.
TEST(Agente, MatadoAlImprimirNoPierdeNiRepiteTickets) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  auto c = ColaDemo::Nueva("0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(c);
  ColaDemo& cola = **c;
  cola.Reentregar(true);
  std::filesystem::create_directories(dir / "Brevanto");
  prueba::escribirArchivo(dir / "Brevanto/config.json",
                          "{\"url\": \"" + cola.Url() + "\", \"token\": \"" + cola.Token() + "\"}");
  const std::string fifo = dir / "impresora";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto agente = [&](const std::string& impresora) {
    return std::make_unique<prueba::Proceso>(
        BV_RUTA_IMPRESION, std::vector<std::string>{"--segundo-plano"},
        std::map<std::string, std::optional<std::string>>{
            {"LOCALAPPDATA", dir.Ruta()},
            {"HOME", dir.Ruta()},
            {"BV_PUERTO", std::to_string(prueba::puertoLibre())},
            {"BV_NO_INSTALAR", "1"},
            {"BV_CONFIG", std::nullopt},
            {"HTTP_PROXY", std::nullopt},
            {"BV_IMPRESORA_ARCHIVO", impresora}});
  };
  const auto contar = [&](const std::string& accion) {
    size_t n = 0;
    for (const auto& p : cola.Peticiones()) n += p.Consulta("action") == accion;
    return n;
  };
  const std::string t1 = ticketDeMuestra(1);
  const auto id = cola.Encolar("Barra", "", t1);

  // 1. Killed while the printer has not taken the ticket.
  {
    auto a = agente(fifo);
    ASSERT_TRUE(prueba::esperarA([&] { return contar("print-next") >= 1; }, 10s));
    std::this_thread::sleep_for(200ms);  // into the write, which waits for a reader
    a->Senal(SIGKILL);
    ASSERT_EQ(a->Esperar(5s), -SIGKILL);
  }
  EXPECT_EQ(contar("print-done"), 0u);

  // 2. Started again, the ticket prints; killed after the printer took it, its report unanswered.
  cola.Intervenir([](const PeticionVista& v) -> std::optional<RespuestaDemo> {
    if (v.Consulta("action") == "print-done") return RespuestaDemo{200, "", {}, {}, true};
    return std::nullopt;
  });
  const int lector = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(lector, 0);
  std::string impreso;
  const auto leer = [&] {
    char b[4096];
    for (ssize_t n; (n = ::read(lector, b, sizeof b)) > 0;)
      impreso.append(b, static_cast<size_t>(n));
  };
  {
    auto a = agente(fifo);
    ASSERT_TRUE(prueba::esperarA(
        [&] {
          leer();
          return impreso.size() >= t1.size();
        },
        10s));
    ASSERT_TRUE(prueba::esperarA([&] { return contar("print-done") >= 1; }, 10s))
        << prueba::leerArchivo(dir / "Brevanto/agente.log");
    // Its own report: the printers' report may come after it.
    const auto peticiones = cola.Peticiones();
    const auto hecho = std::find_if(peticiones.begin(), peticiones.end(), [](const auto& p) {
      return p.Consulta("action") == "print-done";
    });
    ASSERT_NE(hecho, peticiones.end());
    EXPECT_EQ(hecho->Consulta("id"), std::to_string(id));
    a->Senal(SIGKILL);
    ASSERT_EQ(a->Esperar(5s), -SIGKILL);
  }
  leer();
  ::close(lector);
  EXPECT_EQ(impreso, t1);
  EXPECT_TRUE(cola.Hechos().empty());

  // 3. Started again with the queue answering: reported done, not printed, and the next prints.
  cola.Intervenir(nullptr);
  const std::string t2 = ticketDeMuestra(2);
  cola.Encolar("Barra", "", t2);
  auto a = agente(dir / "tickets.bin");
  ASSERT_TRUE(prueba::esperarA([&] { return cola.Hechos().size() == 2; }, 10s))
      << prueba::leerArchivo(dir / "Brevanto/agente.log");
  EXPECT_EQ(cola.Hechos().front(), id);
  EXPECT_EQ(prueba::leerArchivo(dir / "tickets.bin"), t2);
  EXPECT_EQ(cola.Pendientes(), 0u);
}

}  // namespace
}  // namespace bv
