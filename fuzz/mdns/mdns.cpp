// Multicast DNS datagrams as anyone on the shop's network may send them: the reader, what it
// read written back and read again, and the responder that answers them (held name, source on
// its link), whose answers must stay small and read back as valid messages.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mdns/respondedor.h"

namespace {

bv::mdns::Respondedor& respondedor() {
  static bv::mdns::Respondedor* r = [] {
    bv::mdns::Interfaz i;
    i.indice = 1;
    i.v4 = boost::asio::ip::make_address_v4("10.213.1.1");
    i.v6 = {boost::asio::ip::make_address_v6("fd00:213::1")};
    auto* nuevo = new bv::mdns::Respondedor({"tpv", "Brevanto TPV", 8080}, {i}, [] { return 7u; });
    const auto t0 = std::chrono::steady_clock::time_point{};
    nuevo->Empezar(t0);
    while (auto p = nuevo->Proximo()) (void)nuevo->Vencer(*p);
    return nuevo;
  }();
  return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  const std::span<const std::uint8_t> d(datos, n);
  if (auto m = bv::mdns::leerMensaje(d)) {
    const auto otra = bv::mdns::leerMensaje(bv::mdns::escribirMensaje(*m));
    if (!otra || otra->preguntas.size() != m->preguntas.size() ||
        otra->respuestas.size() != m->respuestas.size()) {
      __builtin_trap();
    }
  }
  // Time moves on a second per input, so the rate limits never silence the responder for long.
  static auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  t += std::chrono::seconds(1);
  const boost::asio::ip::udp::endpoint origen(boost::asio::ip::make_address_v4("10.213.1.2"),
                                              n % 2 ? 5353 : 40000);
  auto& r = respondedor();
  auto envios = r.Recibir(d, origen, t);
  while (auto p = r.Proximo()) {
    if (*p > t + std::chrono::seconds(10)) break;
    auto mas = r.Vencer(*p);
    envios.insert(envios.end(), mas.begin(), mas.end());
  }
  for (const auto& e : envios) {
    // Our own records only: never an answer that grows with what was asked.
    if (e.datos.size() > 1500 || !bv::mdns::leerMensaje(e.datos)) __builtin_trap();
  }
  // A conflict makes it probe again: bring it back to holding a name for the next input.
  if (r.NombreFirme().empty()) {
    while (auto p = r.Proximo()) (void)r.Vencer(*p);
  }
  return 0;
}
