// brevanto-cola-demo: a demonstration POS print queue for trying the print agent without a
// POS. It queues a sample ticket every few seconds and can write the agent's config.json.
//
//   brevanto-cola-demo [--puerto N] [--cada SEGUNDOS] [--config RUTA]
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/aleatorio.h"
#include "cola_demo.h"
#include "print_agent/config.h"

int main(int argc, char** argv) {
  std::string puerto = "0";
  std::string config;
  int cada = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opcion = argv[i];
    if (opcion == "--puerto")
      puerto = argv[i + 1];
    else if (opcion == "--cada")
      cada = std::max(1, std::atoi(argv[i + 1]));
    else if (opcion == "--config")
      config = argv[i + 1];
  }
  auto cola = bv::ColaDemo::Nueva(bv::aleatorio(16), puerto);
  if (!cola) {
    std::fprintf(stderr, "cola de demostración: %s\n", cola.error().Mensaje().c_str());
    return 1;
  }
  const std::string codigo = (*cola)->Codigo();
  std::printf("Cola de impresión de DEMOSTRACIÓN en %s/Tpv\nCódigo de conexión: %s\n",
              (*cola)->Url().c_str(), codigo.c_str());
  if (!config.empty()) {
    // Through the agent's own reader, so the demo code is proven to be one it accepts.
    const auto cfg = bv::LeerCodigo(codigo);
    if (!cfg || !bv::GuardarConfig(config, cfg->URL, cfg->Token)) {
      std::fprintf(stderr, "cola de demostración: no se puede escribir %s\n", config.c_str());
      return 1;
    }
    std::printf("config.json escrito en %s\n", config.c_str());
  }
  std::fflush(stdout);
  for (int n = 1;; ++n) {
    (*cola)->Encolar("Barra", "", bv::ticketDeMuestra(n));
    std::printf("ticket %d en la cola\n", n);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(cada));
  }
}
