#include "base/prioridad.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/proceso.h"

namespace bv {
namespace {

// The nice field (the 19th) of a /proc stat line; the name in parentheses may hold spaces.
int niceDeStat(const std::string& linea) {
  std::istringstream resto(linea.substr(linea.rfind(')') + 2));
  std::string campo;
  for (int i = 3; i <= 19; ++i) resto >> campo;
  return std::stoi(campo);
}

std::string leer(const std::string& ruta) {
  std::ifstream f(ruta);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int ioprioDelHilo() {
  return static_cast<int>(::syscall(SYS_ioprio_get, 1, static_cast<pid_t>(::syscall(SYS_gettid))));
}

struct Prioridad {
  int nice;
  int politica;
  int ioprio;
  bool operator==(const Prioridad&) const = default;
};

Prioridad delHilo() {
  return {niceDeStat(leer("/proc/thread-self/stat")), ::sched_getscheduler(0), ioprioDelHilo()};
}

TEST(SegundoPlano, ElTrabajoCorreEnUnHiloAlFondoYElNuestroSigueIgual) {
  const Prioridad antes = delHilo();
  const Prioridad dentro = enSegundoPlano([] { return delHilo(); });
  EXPECT_EQ(dentro.nice, 19);
  EXPECT_EQ(dentro.politica, SCHED_IDLE);
  EXPECT_EQ(dentro.ioprio >> 13, 3) << "clase de E/S idle";
  EXPECT_EQ(delHilo(), antes);
  EXPECT_NE(antes.politica, SCHED_IDLE);
}

// What a child sees of itself: its nice value as soon as it runs (cat reads it at once),
// then, once its input arrives (after the start has finished), its I/O class, its session
// group and its scheduling class.
Corrida informe(bool segundoPlano, bool oculta) {
  Orden o;
  o.programa = "/bin/sh";
  o.args = {"-c",
            "cat /proc/self/stat; read x; ionice -p $$; cat /proc/$$/autogroup; "
            "sed -n 's/^policy *: *//p' /proc/$$/sched"};
  o.entrada = Entrada::Texto;
  o.textoEntrada = "\n";
  o.salida = Salida::Capturada;
  o.segundoPlano = segundoPlano;
  if (oculta) ocultar(o);
  return ejecutar(o);
}

TEST(SegundoPlano, UnHijoNaceAlFondoConSuGrupoDeSesion) {
  // The first line is cat's own: a child started with the flag never runs at our priority.
  const Corrida c = informe(true, true);
  ASSERT_TRUE(c.resultado) << c.resultado.error().Mensaje() << c.texto;
  std::istringstream s(c.texto);
  std::string stat, io, grupo, politica;
  std::getline(s, stat);
  std::getline(s, io);
  std::getline(s, grupo);
  std::getline(s, politica);
  EXPECT_EQ(niceDeStat(stat), 19) << stat;
  EXPECT_EQ(io, "idle");
  if (leer("/proc/self/autogroup").empty()) {
    GTEST_SKIP() << "núcleo sin grupos de sesión";
  }
  EXPECT_NE(grupo.find("nice 19"), std::string::npos) << grupo;
  EXPECT_EQ(politica, std::to_string(SCHED_IDLE));
}

TEST(SegundoPlano, SinLaMarcaUnHijoTieneNuestraPrioridadYUnoDeLaSesionNoNosBaja) {
  const std::string nuestroGrupo = leer("/proc/self/autogroup");
  const Corrida normal = informe(false, true);
  ASSERT_TRUE(normal.resultado) << normal.texto;
  EXPECT_EQ(niceDeStat(normal.texto), ::getpriority(PRIO_PROCESS, 0)) << normal.texto;
  EXPECT_EQ(normal.texto.find("idle"), std::string::npos) << normal.texto;

  // In our own session the child's group is ours: it keeps its weight.
  const Corrida enLaSesion = informe(true, false);
  ASSERT_TRUE(enLaSesion.resultado) << enLaSesion.texto;
  EXPECT_NE(enLaSesion.texto.find("idle"), std::string::npos) << enLaSesion.texto;
  EXPECT_EQ(leer("/proc/self/autogroup"), nuestroGrupo);
}

}  // namespace
}  // namespace bv
