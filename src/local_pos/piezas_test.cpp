#include "local_pos/piezas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "apoyo/temporal.h"
#include "base/diario.h"
#include "base/fichero.h"

namespace bv {
namespace {

TEST(Piezas, SinHoras) {
  struct Caso {
    const char* texto;
    const char* sin;
  };
  for (const Caso& c : {Caso{"Al día 10:42", "Al día #"}, Caso{"Al día 9:05:07", "Al día #"},
                        Caso{"Última copia 18/12 10:30", "Última copia # #"}, Caso{"El 18/12/2026", "El #"},
                        Caso{"En marcha (2 procesos)", "En marcha (2 procesos)"},
                        Caso{"Listo en http://localhost:8080", "Listo en http://localhost:8080"}}) {
    EXPECT_EQ(sinHoras(c.texto), c.sin) << c.texto;
  }
}

// A periodic task that says the same state with the time it looked: shown each time, logged
// once per state; any other change, or the same text again, is logged.
TEST(Piezas, UnaLineaDelRegistroPorEstado) {
  prueba::CarpetaTemporal dir;
  auto salida = Fichero::Anexar(dir / "agente.log", 0600);
  ASSERT_TRUE(salida);
  DiarioGlobal().Dirigir(std::move(*salida));
  Piezas p;
  for (const char* t : {"Al día 10:41", "Al día 10:42", "Al día 10:43", "Error: sin red", "Al día 10:45", "Al día 10:46"}) {
    p.pieza(kPiezaVeriFactu, t);
  }
  p.pieza(kPiezaTPV, "En marcha (2 procesos)");
  p.pieza(kPiezaTPV, "En marcha (2 procesos)");
  p.pieza(kPiezaCopia, "Al día (sin cambios) 10:30");
  p.pieza(kPiezaCopia, "Al día (sin cambios) 11:00");
  p.pieza(kPiezaCopia, "Al día 11:30");
  DiarioGlobal().Dirigir(Fichero::ErrorEstandar());
  const EstadoLocal e = p.Estado();
  const auto vf = std::find_if(e.Piezas.begin(), e.Piezas.end(), [](const PiezaLocal& x) { return x.Nombre == kPiezaVeriFactu; });
  ASSERT_NE(vf, e.Piezas.end());
  EXPECT_EQ(vf->Texto, "Al día 10:46") << "the page shows the last time";
  std::string mensajes;
  const std::string log = prueba::leerArchivo(dir / "agente.log");
  for (std::size_t i = 0, j; (j = log.find('\n', i)) != std::string::npos; i = j + 1) {
    mensajes += log.substr(i + 20, j - i - 20) + "\n";  // without "YYYY/MM/DD HH:MM:SS "
  }
  EXPECT_EQ(mensajes,
            "VeriFactu: Al día 10:41\n"
            "VeriFactu: Error: sin red\n"
            "VeriFactu: Al día 10:45\n"
            "TPV: En marcha (2 procesos)\n"
            "TPV: En marcha (2 procesos)\n"
            "Copia en la nube: Al día (sin cambios) 10:30\n"
            "Copia en la nube: Al día 11:30\n");
}

}  // namespace
}  // namespace bv
