/*
 * Checks how piece lines are logged and dated. One test takes the reduction of clock readings by
 * itself; another sends the global log to a temporary file and reads back which lines were
 * written. The last one moves a fake clock by hand, so that the dates of each state can be
 * compared exactly.
 */
#include "local_pos/piezas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "apoyo/temporal.h"
#include "base/diario.h"
#include "base/fichero.h"
#include "base/reloj_falso.h"

namespace bv {
namespace {

TEST(Piezas, SinHoras) {
  struct Caso {
    const char* texto;
    const char* sin;
  };
  // A full date gives one "#", a date and a time give two. The port in the address stays, because
  // the pattern needs a digit before the colon.
  for (const Caso& c :
       {Caso{"Al día 10:42", "Al día #"}, Caso{"Al día 9:05:07", "Al día #"},
        Caso{"Última copia 18/12 10:30", "Última copia # #"}, Caso{"El 18/12/2026", "El #"},
        Caso{"En marcha (2 procesos)", "En marcha (2 procesos)"},
        Caso{"Listo en http://localhost:8080", "Listo en http://localhost:8080"}}) {
    EXPECT_EQ(sinHoras(c.texto), c.sin) << c.texto;
  }
}

// A periodic task that says the same state with the time it looked: shown each time, logged
// once per state; any other change, or the same text again, is logged.
TEST(Piezas, UnaLineaDelRegistroPorEstado) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  auto salida = Fichero::Anexar(dir / "agente.log", 0600);
  ASSERT_TRUE(salida);
  DiarioGlobal().Dirigir(std::move(*salida));
  Piezas p;
  // Three of these six are logged. 10:42 and 10:43 reduce to the same "Al día #" as 10:41; 10:45
  // is compared with the error, the last text logged, so it counts as new; 10:46 repeats it.
  for (const char* t : {"Al día 10:41", "Al día 10:42", "Al día 10:43", "Error: sin red",
                        "Al día 10:45", "Al día 10:46"}) {
    p.Pieza(kPiezaVeriFactu, t, EstadoPieza::Listo);
  }
  p.Pieza(kPiezaTPV, "En marcha (2 procesos)", EstadoPieza::Trabajando);
  p.Pieza(kPiezaTPV, "En marcha (2 procesos)", EstadoPieza::Trabajando);
  p.Pieza(kPiezaCopia, "Al día (sin cambios) 10:30", EstadoPieza::Listo);
  p.Pieza(kPiezaCopia, "Al día (sin cambios) 11:00", EstadoPieza::Listo);
  // Without "(sin cambios)" the text differs in more than its time, so it is logged although the
  // state is the same.
  p.Pieza(kPiezaCopia, "Al día 11:30", EstadoPieza::Listo);
  // The log is global: it goes back to standard error before the file is read and its folder goes
  // away.
  DiarioGlobal().Dirigir(Fichero::ErrorEstandar());
  const EstadoLocal e = p.Estado();
  const auto vf = std::find_if(e.Piezas.begin(), e.Piezas.end(),
                               [](const PiezaLocal& x) { return x.Nombre == kPiezaVeriFactu; });
  ASSERT_NE(vf, e.Piezas.end());
  EXPECT_EQ(vf->Texto, "Al día 10:46") << "the page shows the last time";
  std::string mensajes;
  const std::string log = prueba::leerArchivo(dir / "agente.log");
  // i is the start of a line and j its newline. The stamp takes 20 characters: 10 of date, a
  // space, 8 of time and a space.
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

// A monitor reads how long a piece has been in its state: a new text in the same state
// (the clock in "Al día 10:42") keeps the date, another state moves it. The backup's last
// success and failure are those of its piece.
TEST(Piezas, EstadoDesdeCuandoYLaCopia) {
  RelojFalso reloj;
  Piezas p(reloj);
  // The timeline from here: the backup succeeds at minute 0 and fails at minute 1; the database is
  // starting until minute 2, ready then, and stopped at minute 3.
  const Pared t0 = reloj.AhoraPared();
  p.Pieza(kPiezaBaseDeDatos, "Arrancando…", EstadoPieza::Trabajando);
  p.Pieza(kPiezaCopia, "Al día (sin cambios) 10:00", EstadoPieza::Listo);
  reloj.Avanzar(std::chrono::minutes(1));
  p.Pieza(kPiezaBaseDeDatos, "Arrancando… (2)", EstadoPieza::Trabajando);
  p.Pieza(kPiezaCopia, "Pendiente: sin conexión", EstadoPieza::Error);
  reloj.Avanzar(std::chrono::minutes(1));
  p.Pieza(kPiezaBaseDeDatos, "En marcha", EstadoPieza::Listo);
  reloj.Avanzar(std::chrono::minutes(1));
  p.Pieza(kPiezaBaseDeDatos, "Se ha parado (estado de salida 1): arrancando de nuevo",
          EstadoPieza::Parado);

  const EstadoLocal e = p.Estado();
  const auto bd = std::find_if(e.Piezas.begin(), e.Piezas.end(),
                               [](const PiezaLocal& x) { return x.Nombre == kPiezaBaseDeDatos; });
  const auto copia = std::find_if(e.Piezas.begin(), e.Piezas.end(),
                                  [](const PiezaLocal& x) { return x.Nombre == kPiezaCopia; });
  ASSERT_NE(bd, e.Piezas.end());
  ASSERT_NE(copia, e.Piezas.end());
  EXPECT_EQ(bd->Estado, EstadoPieza::Parado);
  EXPECT_EQ(bd->Desde, t0 + std::chrono::minutes(3));
  EXPECT_EQ(copia->Estado, EstadoPieza::Error);
  EXPECT_EQ(copia->Desde, t0 + std::chrono::minutes(1));
  ASSERT_TRUE(e.CopiaBien);
  // The later failure leaves the date of the last success alone.
  EXPECT_EQ(*e.CopiaBien, t0);
  ASSERT_TRUE(e.CopiaError);
  EXPECT_EQ(*e.CopiaError, t0 + std::chrono::minutes(1));

  Piezas nueva(reloj);
  // A new line already has the state Trabajando by default, so the state does not change here; it
  // is dated because its date is still unset. The clock stands still from here on, so the last
  // check compares with that same moment.
  nueva.Pieza(kPiezaBaseDeDatos, "Arrancando…", EstadoPieza::Trabajando);
  nueva.Pieza(kPiezaBaseDeDatos, "Arrancando… (2)", EstadoPieza::Trabajando);
  EXPECT_FALSE(nueva.Estado().CopiaBien) << "no backup has run";
  EXPECT_EQ(nueva.Estado().Piezas.front().Desde, reloj.AhoraPared());
}

}  // namespace
}  // namespace bv
