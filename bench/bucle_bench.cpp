// The print loop against the demo print queue on loopback, printing into a file: how many
// tickets per second it moves, and how long a ticket waits between being queued and being
// written when the agent is idle-polling. The loop keeps its record of printed jobs in the
// temporary folder (TMPDIR chooses the disk), as the program keeps it in its data folder; the
// record's durable write alone is the window in which a stop can still print a job twice.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "cola_demo.h"
#include "print_agent/archivo.h"
#include "print_agent/bucle.h"
#include "print_agent/impresos.h"
#include "shell/bucle_principal.h"

namespace {

// A demo queue on loopback and the real loop printing into a temporary file.
struct Montaje {
  explicit Montaje(const std::string& sufijo)
      : ruta((std::filesystem::temp_directory_path() /
              ("bv-bench-" + std::to_string(::getpid()) + sufijo))
                 .string()),
        impresora(ruta, 80) {
    ::unsetenv("HTTP_PROXY");
    auto c = bv::ColaDemo::Nueva("tok");
    if (!c) {
      error = c.error().Mensaje();
      return;
    }
    cola = std::move(*c);
    bucle = std::make_unique<bv::Bucle>(
        std::make_unique<bv::Cliente>(bv::Config{cola->Url(), "tok"}, "bench"), impresora,
        bv::RelojReal(), bv::Impresos::Nuevos(ruta + ".impresos.json", bv::RelojReal()));
  }
  ~Montaje() {
    std::error_code ec;
    std::filesystem::remove(ruta, ec);
    std::filesystem::remove(ruta + ".impresos.json", ec);
  }

  std::string ruta;
  bv::Archivo impresora;
  std::unique_ptr<bv::ColaDemo> cola;
  std::unique_ptr<bv::Bucle> bucle;
  std::string error;
};

void BM_TicketsPorSegundo(benchmark::State& s) {
  Montaje m("");
  if (!m.error.empty()) {
    s.SkipWithError(m.error.c_str());
    return;
  }
  (void)m.bucle->Paso();  // the first step also reports the printers
  const std::string ticket = bv::ticketDeMuestra(1);
  for (auto _ : s) {
    s.PauseTiming();
    m.cola->Encolar("Barra", "", ticket);
    s.ResumeTiming();
    if (m.bucle->Paso() != bv::Duracion::zero()) s.SkipWithError("no imprimió");
  }
  s.counters["tickets/s"] =
      benchmark::Counter(static_cast<double>(s.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TicketsPorSegundo)->Unit(benchmark::kMicrosecond)->UseRealTime();

// From the printer taking a job to its record being durable: what the loop adds per ticket,
// and how long a stop or a power cut can still mean a second copy.
void BM_VentanaDeDuplicado(benchmark::State& s) {
  const std::string ruta = (std::filesystem::temp_directory_path() /
                            ("bv-bench-" + std::to_string(::getpid()) + "-impresos.json"))
                               .string();
  auto impresos = bv::Impresos::Nuevos(ruta, bv::RelojReal());
  const bv::Config cola{"http://127.0.0.1:9181", "tok"};
  std::int64_t id = 0;
  double peor = 0;
  for (auto _ : s) {
    const auto inicio = std::chrono::steady_clock::now();
    if (!impresos->Anotar(cola, ++id)) s.SkipWithError("no se pudo escribir");
    const double segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    peor = std::max(peor, segundos);
    s.SetIterationTime(segundos);
    // As in the loop: the acknowledgement takes it out again, so the record stays small.
    impresos->Quitar(cola, id);
  }
  s.counters["peor_ms"] = peor * 1000;
  std::error_code ec;
  std::filesystem::remove(ruta, ec);
}
BENCHMARK(BM_VentanaDeDuplicado)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The main loop on the real clock, idle (2 s between polls); each iteration queues a ticket
// at a random moment and measures until its bytes are in the file.
void BM_LatenciaEnReposo(benchmark::State& s) {
  Montaje m("-l");
  if (!m.error.empty()) {
    s.SkipWithError(m.error.c_str());
    return;
  }
  const std::string& ruta = m.ruta;
  std::atomic<bool> seguir{true};
  std::thread principal([&] {
    // The main loop's pass, with a sleep that can be cut short at the end of the run.
    while (seguir) {
      const auto espera = bv::vueltaPrincipal(*m.bucle);
      const auto fin = std::chrono::steady_clock::now() + espera;
      while (seguir && std::chrono::steady_clock::now() < fin) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  });
  std::srand(7);
  const std::string ticket = bv::ticketDeMuestra(1);
  double peor = 0;
  for (auto _ : s) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 2000));
    std::error_code ec;
    const auto antes = std::filesystem::exists(ruta, ec) ? std::filesystem::file_size(ruta, ec) : 0;
    const auto inicio = std::chrono::steady_clock::now();
    m.cola->Encolar("Barra", "", ticket);
    while ((std::filesystem::exists(ruta, ec) ? std::filesystem::file_size(ruta, ec) : 0) <
           antes + ticket.size()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double segundos =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    peor = std::max(peor, segundos);
    s.SetIterationTime(segundos);
  }
  s.counters["peor_ms"] = peor * 1000;
  seguir = false;
  principal.join();
}
BENCHMARK(BM_LatenciaEnReposo)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
