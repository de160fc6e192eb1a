// The print loop against the demo print queue on loopback, printing into a file: how many
// tickets per second it moves, and how long a ticket waits between being queued and being
// written when the agent is idle-polling.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "cola_demo.h"
#include "print_agent/archivo.h"
#include "print_agent/bucle.h"
#include "shell/bucle_principal.h"

namespace {

std::string archivoTemporal() {
  return (std::filesystem::temp_directory_path() / ("bv-bench-" + std::to_string(::getpid()))).string();
}

void BM_TicketsPorSegundo(benchmark::State& s) {
  ::unsetenv("HTTP_PROXY");
  auto cola = bv::ColaDemo::Nueva("tok");
  if (!cola) {
    s.SkipWithError(cola.error().Mensaje().c_str());
    return;
  }
  const std::string ruta = archivoTemporal();
  bv::Archivo impresora(ruta, 80);
  bv::Bucle bucle(std::make_unique<bv::Cliente>(bv::Config{(*cola)->Url(), "tok"}, "bench"),
                  impresora, bv::RelojReal());
  (void)bucle.Paso();  // the first step also reports the printers
  const std::string ticket = bv::ticketDeMuestra(1);
  for (auto _ : s) {
    s.PauseTiming();
    (*cola)->Encolar("Barra", "", ticket);
    s.ResumeTiming();
    if (bucle.Paso() != bv::Duracion::zero()) s.SkipWithError("no imprimió");
  }
  s.counters["tickets/s"] = benchmark::Counter(static_cast<double>(s.iterations()),
                                               benchmark::Counter::kIsRate);
  std::filesystem::remove(ruta);
}
BENCHMARK(BM_TicketsPorSegundo)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The main loop on the real clock, idle (2 s between polls); each iteration queues a ticket
// at a random moment and measures until its bytes are in the file.
void BM_LatenciaEnReposo(benchmark::State& s) {
  ::unsetenv("HTTP_PROXY");
  auto cola = bv::ColaDemo::Nueva("tok");
  if (!cola) {
    s.SkipWithError(cola.error().Mensaje().c_str());
    return;
  }
  const std::string ruta = archivoTemporal() + "-l";
  bv::Archivo impresora(ruta, 80);
  bv::Bucle bucle(std::make_unique<bv::Cliente>(bv::Config{(*cola)->Url(), "tok"}, "bench"),
                  impresora, bv::RelojReal());
  std::atomic<bool> seguir{true};
  std::thread principal([&] {
    // The main loop's pass, with a sleep that can be cut short at the end of the run.
    while (seguir) {
      const auto espera = bv::vueltaPrincipal(bucle);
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
    (*cola)->Encolar("Barra", "", ticket);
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
  std::filesystem::remove(ruta);
}
BENCHMARK(BM_LatenciaEnReposo)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
