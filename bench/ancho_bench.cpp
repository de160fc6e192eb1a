// The width rule runs for every printer at every printer report; keep it cheap.
#include <benchmark/benchmark.h>

#include <vector>

#include "print_agent/ancho.h"

static void BM_AnchoPorNombre(benchmark::State& s) {
  const std::vector<std::string> nombres{"EPSON TM-T20III Receipt", "POS-80C", "XP-58IIH",
                                         "Microsoft Print to PDF", "Impresora 580"};
  for (auto _ : s) {
    for (const auto& n : nombres) benchmark::DoNotOptimize(bv::AnchoPorNombre(n));
  }
}
BENCHMARK(BM_AnchoPorNombre);
