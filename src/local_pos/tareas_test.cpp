#include "local_pos/tareas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <vector>

#include "base/reloj_falso.h"
#include "local_pos/arranque.h"
#include "local_pos/local.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The task's world: what it asked for, at which minute of the fake clock (which starts at
// 10:00 local... of the test machine's zone; the minutes are counted from the start).
struct Mundo {
  RelojFalso reloj;
  Monotono inicio = reloj.AhoraMonotono();
  bool instalado = true;
  bool instalando = false;
  std::vector<Hecho> copias;  // results to give, in turn; success once used up
  std::vector<long> minutosDeCopia;
  std::map<std::string, std::vector<SalidaTarea>> salidas;  // per script, in turn
  std::vector<std::string> scripts;
  std::vector<std::pair<std::string, std::string>> conexiones;
  std::map<std::string, std::string> piezas;
  std::map<std::string, EstadoPieza> estados;

  long minuto() const {
    return std::chrono::duration_cast<std::chrono::minutes>(reloj.AhoraMonotono() - inicio).count();
  }

  Tareas tareas() {
    DependenciasTareas d;
    d.instalado = [this] { return instalado; };
    d.instalando = [this] { return instalando; };
    d.copia = [this]() -> Hecho {
      minutosDeCopia.push_back(minuto());
      if (copias.empty()) return {};
      Hecho r = copias.front();
      copias.erase(copias.begin());
      return r;
    };
    d.script = [this](const std::string& s) {
      scripts.push_back(s);
      auto& cola = salidas[s];
      if (cola.empty()) return SalidaTarea{"", {}};
      SalidaTarea r = cola.front();
      cola.erase(cola.begin());
      return r;
    };
    d.conectar = [this](const std::string& url, const std::string& token) {
      conexiones.emplace_back(url, token);
    };
    d.pieza = [this](const std::string& n, const std::string& t, EstadoPieza e) {
      piezas[n] = t;
      estados[n] = e;
    };
    d.puertoWeb = 8081;
    d.reloj = &reloj;
    return Tareas(std::move(d));
  }

  // Runs cycles a minute apart (as the task does) until the given minute.
  void hasta(Tareas& t, long fin) {
    while (minuto() < fin) {
      t.Ciclo();
      reloj.Dormir(kPeriodoTareas);
    }
  }
};

TEST(Tareas, CopiaCadaMediaHoraYCincoMinutosTrasUnFallo) {
  Mundo m;
  m.copias = {Hecho(), Error("sin conexión con la nube")};
  Tareas t = m.tareas();
  // 10:00 success → next after 10:30 (at 10:31); that one fails → again after 10:36.
  m.hasta(t, 70);
  EXPECT_THAT(m.minutosDeCopia, ElementsAre(0, 31, 37, 68));
  // The failure's line stays until a success writes its own (here the fake writes none).
  EXPECT_EQ(m.piezas[kPiezaCopia], "Pendiente: sin conexión con la nube");
  EXPECT_EQ(m.estados[kPiezaCopia], EstadoPieza::Error);
}

TEST(Tareas, FalloALasDiezSeReintentaPasadasLasDiezYCinco) {
  Mundo m;
  m.copias = {Error("x")};
  Tareas t = m.tareas();
  m.hasta(t, 12);
  EXPECT_THAT(m.minutosDeCopia, ElementsAre(0, 6));
}

TEST(Tareas, SinInstalarOMientrasSeInstalaNoHaceCopia) {
  Mundo m;
  m.instalado = false;
  Tareas t = m.tareas();
  m.hasta(t, 3);
  EXPECT_TRUE(m.minutosDeCopia.empty());
  EXPECT_TRUE(m.scripts.empty()) << "nothing at all while not installed";

  // config.php already there, but the setup still holds its lock: no backup of a half-made
  // database; the first cycle after it lets go makes one.
  m.instalado = true;
  m.instalando = true;
  m.hasta(t, 5);
  EXPECT_TRUE(m.minutosDeCopia.empty());
  m.instalando = false;
  m.hasta(t, 6);
  EXPECT_THAT(m.minutosDeCopia, ElementsAre(5));
}

TEST(Tareas, EnlaceDeImpresionUnaVezConUnTokenDe32) {
  const std::string token(32, 'f');
  struct Caso {
    std::string salida;
    bool conecta;
  };
  for (const Caso& c : {Caso{token + "\n", true}, Caso{"  " + token + "\r\n", true},
                        Caso{token.substr(1), false}, Caso{token + "a", false}, Caso{"", false}}) {
    Mundo m;
    m.salidas["local/token.php"] = {{c.salida, {}}};
    Tareas t = m.tareas();
    t.Ciclo();
    if (c.conecta) {
      EXPECT_THAT(m.conexiones,
                  ElementsAre(std::pair<std::string, std::string>("http://127.0.0.1:8081", token)))
          << c.salida;
    } else {
      EXPECT_TRUE(m.conexiones.empty()) << c.salida;
    }
  }

  // A failing script with the right length does not count; the next cycle tries again, and
  // once linked it is never asked again.
  Mundo m;
  m.salidas["local/token.php"] = {{token, Error("estado de salida 1")}, {token, {}}};
  Tareas t = m.tareas();
  m.hasta(t, 4);
  EXPECT_EQ(m.conexiones.size(), 1u);
  EXPECT_EQ(std::count(m.scripts.begin(), m.scripts.end(), "local/token.php"), 2);
  EXPECT_EQ(std::count(m.scripts.begin(), m.scripts.end(), "local/vf-enviar.php"), 4);
}

TEST(Tareas, VeriFactuCadaCicloConSuLinea) {
  Mundo m;
  m.salidas["local/vf-enviar.php"] = {
      {"\n\n  Sin conexión con la AEAT\nmás\n", Error("estado de salida 1")}, {"enviados 3\n", {}}};
  Tareas t = m.tareas();
  t.Ciclo();
  EXPECT_EQ(m.piezas[kPiezaVeriFactu], "Error: Sin conexión con la AEAT");
  EXPECT_EQ(m.estados[kPiezaVeriFactu], EstadoPieza::Error);
  m.reloj.Avanzar(1min);
  t.Ciclo();
  const std::time_t ahora = std::chrono::system_clock::to_time_t(m.reloj.AhoraPared());
  char hora[8];
  std::strftime(hora, sizeof hora, "%H:%M", std::localtime(&ahora));
  EXPECT_EQ(m.piezas[kPiezaVeriFactu], std::string("Al día ") + hora);
  EXPECT_EQ(m.estados[kPiezaVeriFactu], EstadoPieza::Listo);
}

TEST(Arranque, TrabajadoresSegunProcesadores) {
  EXPECT_EQ(trabajadoresPara(0), 2);
  EXPECT_EQ(trabajadoresPara(1), 2);
  EXPECT_EQ(trabajadoresPara(4), 4);
  EXPECT_EQ(trabajadoresPara(6), 6);
  EXPECT_EQ(trabajadoresPara(16), 6);
}

}  // namespace
}  // namespace bv
