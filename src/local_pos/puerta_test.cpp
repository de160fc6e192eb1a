#include "local_pos/puerta.h"

#include <gtest/gtest.h>

#include <atomic>

#include "http/apoyo_intercambio.h"

namespace bv {
namespace {

using prueba::IntercambioFalso;

// After the setup the first-run page's post, from a second tab or a reload, lands on the
// POS; before it, the page handles it.
TEST(Puerta, PostDeBienvenidaTrasInstalarVaAlTpv) {
  bool instalado = true;
  int bienvenidas = 0;
  Puerta p;
  p.instalado = [&] { return instalado; };
  p.bienvenida = [&](Intercambio& x) {
    ++bienvenidas;
    (void)x.Responder(RespuestaSaliente(http::status::ok, 11));
  };
  const Manejador m = manejadorDePuerta(p);

  IntercambioFalso tras("127.0.0.1:40000", http::verb::post, "/bienvenida",
                        "modo=registrar&email=a%40b.es");
  m(tras);
  EXPECT_EQ(tras.Respuesta().result(), http::status::see_other);
  EXPECT_EQ(tras.Respuesta()[http::field::location], "/");
  EXPECT_EQ(bienvenidas, 0);

  instalado = false;
  IntercambioFalso antes("127.0.0.1:40000", http::verb::post, "/bienvenida", "modo=entrar");
  m(antes);
  EXPECT_EQ(antes.Respuesta().result(), http::status::ok);
  EXPECT_EQ(bienvenidas, 1);
}

// How busy the shop is: every request counts but the print queue's, which this computer's
// own print loop asks every few seconds (the pages of the first-run setup count too).
TEST(Puerta, CuentaLasVisitasMenosLasDeLaColaDeImpresion) {
  std::atomic<std::uint64_t> visitas{0};
  Puerta p;
  p.instalado = [] { return false; };
  p.bienvenida = [](Intercambio& x) { (void)x.Responder(RespuestaSaliente(http::status::ok, 11)); };
  p.visitas = &visitas;
  const Manejador m = manejadorDePuerta(p);
  for (const char* ruta :
       {"/", "/Tpv?action=print-next&token=t", "/Tpv", "/Caja?x=1", "/Tpv/otra"}) {
    IntercambioFalso x("127.0.0.1:40000", http::verb::get, ruta, "");
    m(x);
  }
  EXPECT_EQ(visitas.load(), 3u);
}

}  // namespace
}  // namespace bv
