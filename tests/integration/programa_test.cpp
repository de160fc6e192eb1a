// The two built programs, run as a user would: one copy per mode and port, the page opened
// for the user, the start-up line in the log, an idle main loop, and the stop on signals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using Entorno = std::map<std::string, std::optional<std::string>>;

// A scratch user: data folder, home, and an xdg-open that only writes down what it was
// asked to open.
class Programa : public testing::Test {
 protected:
  // The script appends one line per call, so the tests can tell one opening from two. It needs
  // only /bin/sh by its full path and the shell's own echo, so it works although PATH holds
  // nothing but this bin folder.
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "bin");
    prueba::escribirArchivo(dir_ / "bin/xdg-open",
                            "#!/bin/sh\necho \"$@\" >> \"" + (dir_ / "abiertas.txt") + "\"\n");
    ::chmod((dir_ / "bin/xdg-open").c_str(), 0755);
  }

  // The port is text and not a number so that a test can pass one that does not parse, such as
  // "abc". PATH is the scratch bin alone, which keeps a real browser opener out of reach.
  Entorno entorno(const std::string& puerto) const {
    return {{"LOCALAPPDATA", dir_.Ruta()}, {"HOME", dir_.Ruta()},
            {"BV_PUERTO", puerto},         {"BV_NO_INSTALAR", "1"},
            {"BV_MODO", std::nullopt},     {"BV_IMPRESORA_ARCHIVO", dir_ / "tickets.bin"},
            {"PATH", dir_ / "bin"}};
  }

  // Both files are read afresh on each call, so a polling lambda sees what was added since. The
  // checks against "" count on a missing file reading as empty.
  std::string log() const { return prueba::leerArchivo(dir_ / "Brevanto/agente.log"); }
  std::string abiertas() const { return prueba::leerArchivo(dir_ / "abiertas.txt"); }

  // Searches the whole log, which all the processes of one test share: a line left by an earlier
  // process satisfies it at once.
  bool enMarcha(const std::string& linea) const {
    return prueba::esperarA([&] { return log().find(linea) != std::string::npos; }, 10s);
  }

  CarpetaPrivada dir_ = prueba::carpetaTemporal();
};

const std::string kLineaImpresion =
    std::string("programa de impresión ") + BV_VERSION + " en marcha";
const std::string kLineaLocal =
    std::string("programa de Brevanto Local ") + BV_VERSION + " en marcha";

TEST_F(Programa, ArrancaEscribeSuLineaYAbreLaPagina) {
  struct Caso {
    const char* programa;
    std::string linea;
  };
  for (const auto& c : {Caso{BV_RUTA_IMPRESION, kLineaImpresion}, Caso{BV_RUTA_TPV, kLineaLocal}}) {
    const std::string puerto = std::to_string(prueba::puertoLibre());
    prueba::Proceso p(c.programa, {}, entorno(puerto));
    ASSERT_TRUE(enMarcha(c.linea)) << c.programa << "\n" << log();
    // Checked once, with no wait: the port must already be taken when the line reaches the log.
    EXPECT_TRUE(prueba::puertoOcupado(std::stoi(puerto)));
    // A foreground start shows the status page.
    EXPECT_TRUE(prueba::esperarA(
        [&] { return abiertas().find("http://127.0.0.1:" + puerto + "/\n") != std::string::npos; },
        5s))
        << abiertas();
  }
  // Each line: "YYYY/MM/DD HH:MM:SS " then the message.
  const std::string primera = log().substr(0, log().find('\n'));
  // The stamp takes 10 + 1 + 8 + 1 = 20 characters, so the message starts at index 20; index 4 is
  // the first slash and index 13 the colon after the hours. The print program ran first, so the
  // first line is its own.
  EXPECT_EQ(primera.substr(20), kLineaImpresion);
  EXPECT_EQ(primera[4], '/');
  EXPECT_EQ(primera[13], ':');
}

TEST_F(Programa, SegundaInstancia) {
  struct Caso {
    const char* programa;
    std::vector<std::string> args;
    std::string abre;  // after "http://127.0.0.1:PORT/"; nullopt-like "-" = nothing
  };
  const Caso casos[] = {
      {BV_RUTA_IMPRESION, {}, ""},
      {BV_RUTA_TPV, {}, "abrir"},
      {BV_RUTA_IMPRESION, {"--segundo-plano"}, "-"},
      {BV_RUTA_TPV, {"--segundo-plano"}, "-"},
  };
  for (const auto& c : casos) {
    // Emptied for each case, because the checks below compare the whole file.
    std::filesystem::remove(dir_ / "abiertas.txt");
    const std::string puerto = std::to_string(prueba::puertoLibre());
    prueba::Proceso primero(c.programa, {"--segundo-plano"}, entorno(puerto));
    // Without this wait the second copy could reach the port first and become the one that stays.
    ASSERT_TRUE(prueba::esperarA([&] { return prueba::puertoOcupado(std::stoi(puerto)); }, 10s));

    prueba::Proceso segundo(c.programa, c.args, entorno(puerto));
    // A copy still running after 10 s has no exit code, so the comparison fails on a hang as well
    // as on a non-zero code.
    EXPECT_EQ(segundo.Esperar(10s), std::optional<int>(0)) << c.programa;
    EXPECT_FALSE(primero.Esperar(0ms).has_value()) << "the first copy must keep running";
    if (c.abre == "-") {
      // That nothing was opened cannot be polled for, so a late opening gets 300 ms to show up.
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(abiertas(), "") << c.programa;
    } else {
      const std::string esperada = "http://127.0.0.1:" + puerto + "/" + c.abre + "\n";
      EXPECT_TRUE(prueba::esperarA([&] { return abiertas() == esperada; }, 5s))
          << c.programa << ": " << abiertas();
    }
  }
}

// The text goes into the address unchanged, and the program exits with 0 before writing any
// start-up line.
TEST_F(Programa, PuertoQueNoEsPuertoActuaComoSegundaInstancia) {
  prueba::Proceso p(BV_RUTA_IMPRESION, {}, entorno("abc"));
  EXPECT_EQ(p.Esperar(10s), std::optional<int>(0));
  EXPECT_TRUE(prueba::esperarA([&] { return abiertas() == "http://127.0.0.1:abc/\n"; }, 5s))
      << abiertas();
  EXPECT_EQ(log(), "");
}

TEST_F(Programa, PuertosDistintosConviven) {
  const std::string p1 = std::to_string(prueba::puertoLibre());
  prueba::Proceso a(BV_RUTA_IMPRESION, {"--segundo-plano"}, entorno(p1));
  ASSERT_TRUE(prueba::esperarA([&] { return prueba::puertoOcupado(std::stoi(p1)); }, 10s));
  // Asked for only once the first copy holds p1, so that the same port is not handed out twice.
  const std::string p2 = std::to_string(prueba::puertoLibre());
  prueba::Proceso b(BV_RUTA_IMPRESION, {"--segundo-plano"}, entorno(p2));
  ASSERT_TRUE(prueba::esperarA([&] { return prueba::puertoOcupado(std::stoi(p2)); }, 10s));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(a.Esperar(0ms).has_value());
  EXPECT_FALSE(b.Esperar(0ms).has_value());
}

TEST_F(Programa, SinFichaSoloDuerme) {
  prueba::Proceso p(BV_RUTA_IMPRESION, {"--segundo-plano"},
                    entorno(std::to_string(prueba::puertoLibre())));
  ASSERT_TRUE(enMarcha(kLineaImpresion));
  // Measured from after the start-up line, to leave out the cost of starting. 30 ms in 3 s is 1%
  // of one core.
  const auto antes = p.TiempoCpu();
  std::this_thread::sleep_for(3s);
  EXPECT_LE((p.TiempoCpu() - antes).count(), 30) << "ms of CPU while idle";
  EXPECT_FALSE(p.Esperar(0ms).has_value());
}

TEST_F(Programa, SenalesParanSoloElModoLocal) {
  prueba::Proceso local(BV_RUTA_TPV, {"--segundo-plano"},
                        entorno(std::to_string(prueba::puertoLibre())));
  ASSERT_TRUE(enMarcha(kLineaLocal));
  local.Senal(SIGTERM);
  EXPECT_EQ(local.Esperar(10s), std::optional<int>(0));

  prueba::Proceso local2(BV_RUTA_TPV, {"--segundo-plano"},
                         entorno(std::to_string(prueba::puertoLibre())));
  // enMarcha would return at once here, since the first run left the same line in this log. The
  // first and last matches differ only when there are two, so SIGINT waits for the second
  // program's own start.
  ASSERT_TRUE(
      prueba::esperarA([&] { return log().find(kLineaLocal) != log().rfind(kLineaLocal); }, 10s));
  local2.Senal(SIGINT);
  EXPECT_EQ(local2.Esperar(10s), std::optional<int>(0));

  prueba::Proceso agente(BV_RUTA_IMPRESION, {"--segundo-plano"},
                         entorno(std::to_string(prueba::puertoLibre())));
  ASSERT_TRUE(enMarcha(kLineaImpresion));
  agente.Senal(SIGTERM);
  // A negative value is death by that signal, where the local mode above exits by itself with 0.
  EXPECT_EQ(agente.Esperar(10s), std::optional<int>(-SIGTERM));
}

TEST_F(Programa, ModoLocalDesdeElEntorno) {
  auto e = entorno(std::to_string(prueba::puertoLibre()));
  // Only the exact text "local" changes the mode: a capital or a leading space leaves the print
  // program as it is.
  for (const char* valor : {"Local", " local", "LOCAL"}) {
    e["BV_MODO"] = valor;
    prueba::Proceso p(BV_RUTA_IMPRESION, {"--segundo-plano"}, e);
    ASSERT_TRUE(enMarcha(kLineaImpresion)) << valor;
    // Otherwise the next pass would find this pass's line and prove nothing about its own value.
    std::filesystem::remove(dir_ / "Brevanto/agente.log");
  }
  e["BV_MODO"] = "local";
  prueba::Proceso p(BV_RUTA_IMPRESION, {"--segundo-plano"}, e);
  ASSERT_TRUE(enMarcha(kLineaLocal));
}

}  // namespace
}  // namespace bv
