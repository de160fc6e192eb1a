// The CUPS back-end against a real scheduler of its own: each test starts a private cupsd
// with the queues it needs (raw queues whose jobs are captured to files, paper sizes from a
// PPD) and stops it at the end; the machine's CUPS is never involved.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "print_agent/sistema.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class CupsPrivado : public testing::Test {
 protected:
  // Starts the scheduler with colas ("name=80x297,58x210", or "name=-" for no sizes).
  void iniciar(std::vector<std::string> colas, const std::string& predeterminada = "") {
    const auto* prueba = testing::UnitTest::GetInstance()->current_test_info();
    carpeta_ = std::string(BV_CUPS_CARPETA) + "/" + prueba->name();
    std::vector<std::string> args{"iniciar", carpeta_};
    if (!predeterminada.empty()) args.insert(args.end(), {"--predeterminada", predeterminada});
    args.insert(args.end(), colas.begin(), colas.end());
    ASSERT_EQ(prueba::Proceso(BV_CUPS_PRIVADO, args, {}).Esperar(60s), 0) << "cups-privado iniciar";
    iniciado_ = true;
    std::string socket = prueba::leerArchivo(carpeta_ + "/socket");
    while (!socket.empty() && socket.back() == '\n') socket.pop_back();
    servidor_.emplace("CUPS_SERVER", socket);
    raiz_.emplace("CUPS_SERVERROOT", carpeta_ + "/conf");
    cupsSetServer(nullptr);  // libcups keeps the server it first read for this thread
  }

  void parar() {
    if (!iniciado_) return;
    iniciado_ = false;
    EXPECT_EQ(prueba::Proceso(BV_CUPS_PRIVADO, {"parar", carpeta_}, {}).Esperar(30s), 0);
  }

  void TearDown() override { parar(); }

  // The jobs captured for a queue, in job order, once `cuantos` of them have arrived.
  std::vector<std::string> capturados(const std::string& cola, size_t cuantos) const {
    const fs::path dir = fs::path(carpeta_) / "salida" / cola;
    std::map<int, std::string> trabajos;
    prueba::esperarA(
        [&] {
          trabajos.clear();
          for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() == ".bin") {
              trabajos[std::stoi(e.path().stem().string())] =
                  prueba::leerArchivo(e.path().string());
            }
          }
          return trabajos.size() >= cuantos;
        },
        20s);
    std::vector<std::string> v;
    for (auto& [n, datos] : trabajos) v.push_back(std::move(datos));
    return v;
  }

  // The jobs the scheduler knows for a queue, finished or not: title and document format.
  std::vector<std::string> trabajosDe(const std::string& cola) const {
    cups_job_t* trabajos = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &trabajos, cola.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<std::string> titulos;
    for (int i = 0; i < n; ++i) {
      titulos.push_back(std::string(trabajos[i].title ? trabajos[i].title : "") + " " +
                        (trabajos[i].format ? trabajos[i].format : ""));
    }
    cupsFreeJobs(n, trabajos);
    return titulos;
  }

  std::string carpeta_;
  bool iniciado_ = false;
  CarpetaPrivada casa_ = prueba::carpetaTemporal();
  // lpoptions of the user running the tests must not change what the back-end sees.
  prueba::VariableTemporal home_{"HOME", casa_.Ruta()};
  prueba::VariableTemporal lpdest_{"LPDEST", std::nullopt};
  prueba::VariableTemporal printer_{"PRINTER", std::nullopt};
  std::optional<prueba::VariableTemporal> servidor_, raiz_;
  std::unique_ptr<Impresoras> cups_ = impresorasDelSistema();
};

TEST_F(CupsPrivado, SinColas_ListaVaciaYSinPredeterminada) {
  iniciar({});
  const auto lista = cups_->Lista();
  ASSERT_TRUE(lista) << lista.error().Mensaje();
  EXPECT_TRUE(lista->empty());
  EXPECT_EQ(cups_->Predeterminada(), "");
}

TEST_F(CupsPrivado, ListaEnOrdenConAnchosDePapelesONombre_SinInstancias) {
  iniciar({"ancha=80x297", "estrecha=58x210", "ambas=80x297,58x210", "Ambas-58=80x297,58x210",
           "POS-80C=-", "sin-papeles=-"},
          "estrecha");
  // A saved option set of a queue is listed by CUPS as another destination.
  ASSERT_EQ(
      prueba::Proceso("/usr/bin/lpoptions", {"-p", "ancha/copia", "-o", "cpi=12"}, {}).Esperar(10s),
      0);

  const auto lista = cups_->Lista();
  ASSERT_TRUE(lista) << lista.error().Mensaje();
  const std::vector<Impresora> esperada{
      {"ambas", 0},     {"Ambas-58", 58}, {"ancha", 80},
      {"estrecha", 58}, {"POS-80C", 80},  {"sin-papeles", 0},
  };
  std::vector<std::string> nombres;
  for (const auto& i : *lista) nombres.push_back(i.Nombre);
  EXPECT_EQ(*lista, esperada) << testing::PrintToString(nombres);
  EXPECT_EQ(cups_->Predeterminada(), "estrecha");
}

TEST_F(CupsPrivado, ImprimeCadaByteTalCual_UnTrabajoRawPorTicket) {
  iniciar({"ancha=80x297", "estrecha=58x210"}, "ancha");
  std::string todos;
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    for (int b = 0; b < 256; ++b) todos.push_back(static_cast<char>(b));
  }
  ASSERT_TRUE(cups_->Imprimir("estrecha", ""));  // nothing to print: no job at all
  const Hecho r = cups_->Imprimir("estrecha", todos);
  ASSERT_TRUE(r) << r.error().Mensaje();
  EXPECT_EQ(capturados("estrecha", 1), std::vector<std::string>{todos});
  EXPECT_EQ(trabajosDe("estrecha"),
            std::vector<std::string>{"Ticket Brevanto application/vnd.cups-raw"});
  EXPECT_TRUE(trabajosDe("ancha").empty());

  // Two callers at once (the print loop and the status page): each ticket lands whole.
  const std::string a(20000, 'a'), b(20000, 'b');
  Hecho ra = Error("sin hacer"), rb = Error("sin hacer");
  std::thread t([&] { ra = cups_->Imprimir("ancha", a); });
  rb = cups_->Imprimir("ancha", b);
  t.join();
  ASSERT_TRUE(ra && rb);
  auto dos = capturados("ancha", 2);
  std::sort(dos.begin(), dos.end());
  EXPECT_EQ(dos, (std::vector<std::string>{a, b}));
}

TEST_F(CupsPrivado, Errores_ImpresoraQueFaltaOQueRechaza_NoDejanTrabajos) {
  iniciar({"rechaza=80x297"});
  ASSERT_EQ(prueba::Proceso("/usr/sbin/cupsreject", {"rechaza"}, {}).Esperar(10s), 0);
  struct Caso {
    std::string nombre;
    std::string prefijo;
  };
  for (const auto& c : {Caso{"falta", "no se puede abrir la impresora \"falta\": "},
                        Caso{"", "no se puede abrir la impresora \"\": "},
                        Caso{"rechaza", "la impresora no acepta el trabajo: "}}) {
    const Hecho r = cups_->Imprimir(c.nombre, "\x1b@ticket\n");
    ASSERT_FALSE(r) << c.nombre;
    const std::string& m = r.error().Mensaje();
    EXPECT_EQ(m.rfind(c.prefijo, 0), 0u) << m;
    EXPECT_GT(m.size(), c.prefijo.size()) << "sin motivo: " << m;
  }
  EXPECT_TRUE(trabajosDe("rechaza").empty());
}

// Trouble as the scheduler knows it: a back-end that reports the paper out while the job
// waits, and a queue stopped by hand.
TEST_F(CupsPrivado, AvisosDeSinPapelYEnPausa) {
  iniciar({"sinpapel=80x297", "pausada=80x297", "bien=80x297"});
  ASSERT_EQ(prueba::Proceso("/usr/sbin/cupsdisable", {"pausada"}, {}).Esperar(10s), 0);
  const std::string marca = carpeta_ + "/salida/sinpapel/sin-papel";
  prueba::escribirArchivo(marca, "");
  // The scheduler takes the job: the ticket waits for paper, it is not lost.
  ASSERT_TRUE(cups_->Imprimir("sinpapel", "\x1b@ticket\n"));
  EXPECT_TRUE(prueba::esperarA([&] { return cups_->Aviso("sinpapel") == "Sin papel"; }, 20s));
  const auto lista = cups_->Lista();
  ASSERT_TRUE(lista) << lista.error().Mensaje();
  EXPECT_EQ(*lista,
            (std::vector<Impresora>{
                {"bien", 80, ""}, {"pausada", 80, "En pausa"}, {"sinpapel", 80, "Sin papel"}}));
  EXPECT_EQ(cups_->Aviso("pausada"), "En pausa");
  EXPECT_EQ(cups_->Aviso("bien"), "");
  EXPECT_EQ(cups_->Aviso("falta"), "");

  // Paper in: the ticket comes out and the trouble is gone.
  fs::remove(marca);
  EXPECT_EQ(capturados("sinpapel", 1), std::vector<std::string>{"\x1b@ticket\n"});
  EXPECT_TRUE(prueba::esperarA([&] { return cups_->Aviso("sinpapel").empty(); }, 20s));
}

TEST_F(CupsPrivado, PlanificadorParado_ListaFallaYSinPredeterminada) {
  iniciar({"ancha=80x297"}, "ancha");
  ASSERT_EQ(cups_->Predeterminada(), "ancha");
  parar();

  const auto lista = cups_->Lista();
  ASSERT_FALSE(lista);
  const std::string& m = lista.error().Mensaje();
  EXPECT_EQ(m.rfind("no se pueden leer las impresoras: ", 0), 0u) << m;
  EXPECT_EQ(cups_->Predeterminada(), "");
  const Hecho r = cups_->Imprimir("ancha", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje().rfind("no se puede abrir la impresora \"ancha\": ", 0), 0u)
      << r.error().Mensaje();
}

}  // namespace
}  // namespace bv
