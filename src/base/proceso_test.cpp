#include "base/proceso.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <thread>

#include "apoyo/proceso.h"
#include "apoyo/temporal.h"

namespace bv {
namespace {

// The word after the script in `sh -c` becomes $0, so the extra "sh" fills that place and `args`
// start at $1.
Orden sh(const std::string& guion, std::vector<std::string> args = {}) {
  Orden o;
  o.programa = "/bin/sh";
  o.args = {"-c", guion, "sh"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.salida = Salida::Capturada;
  return o;
}

TEST(Proceso, ArgumentosCarpetaYEntornoExacto) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  Orden o = sh("printf '%s|' \"$@\"; echo; pwd; echo \"A=$A B=$B HOME=${HOME-ninguno}\"",
               {"con espacio", "", "ñ\"'"});
  o.carpeta = dir.Ruta();
  o.entorno = std::vector<std::string>{"A=1", "B=dos tres", "PATH=/usr/bin:/bin"};
  const Corrida c = ejecutar(o);
  ASSERT_TRUE(c.resultado) << c.resultado.error().Mensaje();
  EXPECT_EQ(c.texto, "con espacio||ñ\"'|\n" + dir.Ruta() + "\nA=1 B=dos tres HOME=ninguno\n");
}

TEST(Proceso, SalidaYErrorJuntosEnElOrdenEscrito) {
  // The streams alternate on purpose: read through two separate pipes, the lines could come back
  // grouped by stream.
  const Corrida c = ejecutar(sh("echo uno; echo dos >&2; echo tres; echo cuatro >&2"));
  ASSERT_TRUE(c.resultado);
  EXPECT_EQ(c.texto, "uno\ndos\ntres\ncuatro\n");
}

TEST(Proceso, EstadoDeSalidaYSenal) {
  auto p = Proceso::Lanzar(sh("exit 2"));
  ASSERT_TRUE(p);
  // A non-zero exit makes the wait fail, yet the number stays readable through Estado().
  const Hecho r = (*p)->Esperar();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "estado de salida 2");
  EXPECT_EQ((*p)->Estado(), 2);
  EXPECT_EQ((*p)->Texto(), "");

  const Corrida c = ejecutar(sh("kill -TERM $$"));
  ASSERT_FALSE(c.resultado);
  EXPECT_EQ(c.resultado.error().Mensaje(), "terminado por la señal 15");
}

TEST(Proceso, EntradaDeTextoGrandeSinBloqueo) {
  // Larger than any pipe buffer in both directions: input and output must be pumped together.
  std::string grande;
  // Numbered lines make a lost, repeated or reordered piece change the text. cat ends only when
  // its input is closed, so "fin" must come last.
  for (int i = 0; grande.size() < 3'000'000; ++i) grande += "línea " + std::to_string(i) + "\n";
  Orden o = sh("cat; echo fin >&2");
  o.entrada = Entrada::Texto;
  o.textoEntrada = grande;
  const Corrida c = ejecutar(o);
  ASSERT_TRUE(c.resultado);
  EXPECT_EQ(c.texto, grande + "fin\n");
}

TEST(Proceso, HijoQueNoLeeLaEntradaNoNosMata) {
  Orden o = sh("exit 0");
  o.entrada = Entrada::Texto;
  // Too much for a pipe to hold, so writing goes on after the child has gone. SIGPIPE would by
  // default end the test program, and the broken pipe must not turn the child's exit 0 into a
  // failure.
  o.textoEntrada = std::string(8'000'000, 'x');
  const Corrida c = ejecutar(o);
  EXPECT_TRUE(c.resultado);
}

TEST(Proceso, EntradaVaciaYNulaTerminanEnseguida) {
  Orden o = sh("wc -c");
  o.entrada = Entrada::Texto;
  // wc prints its count only at end of input, so an empty text must still close the pipe or this
  // would hang.
  EXPECT_EQ(ejecutar(o).texto, "0\n");
  o.entrada = Entrada::Nula;
  EXPECT_EQ(ejecutar(o).texto, "0\n");
}

TEST(Proceso, EntradaDeArchivo) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  prueba::escribirArchivo(dir / "entrada.sql", "SELECT 1;\n");
  Orden o = sh("cat; echo aviso >&2");
  o.entrada = Entrada::Archivo;
  o.archivoEntrada = dir / "entrada.sql";
  const Corrida c = ejecutar(o);
  ASSERT_TRUE(c.resultado);
  EXPECT_EQ(c.texto, "SELECT 1;\naviso\n");

  o.archivoEntrada = dir / "no-existe.sql";
  const Corrida falta = ejecutar(o);
  ASSERT_FALSE(falta.resultado);
  EXPECT_NE(falta.resultado.error().Mensaje().find("no-existe.sql"), std::string::npos);
}

TEST(Proceso, SalidaEntregadaAlRitmoDeQuienLaRecibe) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string marca = dir / "escrito";
  // Far more than a pipe holds: while the first piece is being taken the child cannot have
  // finished writing, so it cannot have left its mark.
  Orden o = sh("seq 1 300000; echo aviso >&2; : > \"$1\"", {marca});
  o.salida = Salida::Entregada;
  std::string recibido;
  int piezas = 0;
  bool marcaDuranteLaPrimera = true;
  o.entregar = [&](std::string_view trozo) -> Hecho {
    if (piezas++ == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      marcaDuranteLaPrimera = std::filesystem::exists(marca);
    }
    recibido.append(trozo);
    return {};
  };
  const Corrida c = ejecutar(o);
  ASSERT_TRUE(c.resultado) << c.resultado.error().Mensaje();
  EXPECT_FALSE(marcaDuranteLaPrimera) << "the child wrote on while its reader was busy";
  EXPECT_TRUE(std::filesystem::exists(marca));
  std::string esperado;
  for (int i = 1; i <= 300000; ++i) esperado += std::to_string(i) + "\n";
  EXPECT_TRUE(recibido == esperado) << recibido.size() << " bytes of " << esperado.size();
  EXPECT_GT(piezas, 1);
  EXPECT_EQ(c.texto, "aviso\n");
}

TEST(Proceso, SalidaEntregadaQueFallaAcabaConElHijo) {
  // A child that would write for ever, and a grandchild holding the same output.
  Orden o = sh("yes & yes");
  o.salida = Salida::Entregada;
  int piezas = 0;
  o.entregar = [&](std::string_view) -> Hecho {
    if (++piezas == 3) return Error("disco lleno");
    return {};
  };
  auto p = Proceso::Lanzar(o);
  ASSERT_TRUE(p) << p.error().Mensaje();
  const Hecho r = (*p)->Esperar();
  ASSERT_FALSE(r);
  // The consumer's own error is reported, not the death by signal that it brought about.
  EXPECT_EQ(r.error().Mensaje(), "disco lleno");
  // No piece is delivered after the one that was refused.
  EXPECT_EQ(piezas, 3);
  // A death by signal is stored as 128 plus the signal number, here 128 + 9 = 137.
  EXPECT_EQ((*p)->Estado(), 128 + SIGKILL);

  // Delivered output without a callback is refused at launch, before there is anything to wait
  // for.
  o.entregar = nullptr;
  const auto sinDestino = Proceso::Lanzar(o);
  ASSERT_FALSE(sinDestino);
  EXPECT_NE(sinDestino.error().Mensaje().find("no tiene destino"), std::string::npos);
}

TEST(Proceso, SoloLlegan_losTresFlujos) {
  // A descriptor of ours that is not close-on-exec still stays behind.
  const int suelto = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(suelto, 3);
  ASSERT_LT(suelto, 64);
  // The shell's own descriptors, probed with its built-in test: no pipeline of its own in
  // the way while it looks.
  const Corrida c = ejecutar(sh(
      "n=0; while [ $n -lt 64 ]; do [ -e /proc/$$/fd/$n ] && printf '%s ' $n; n=$((n+1)); done"));
  ::close(suelto);
  ASSERT_TRUE(c.resultado);
  EXPECT_EQ(c.texto, "0 1 2 ");
}

TEST(Proceso, OcultoEnSesionPropiaSinTerminal) {
  // Fields 6 and 7 of the stat line are the session id and the terminal number; splitting on
  // blanks works because the command name has none. The final cat returns only at end of input, so
  // the hidden child must not be left waiting for any.
  Orden o = sh("echo $$; cut -d' ' -f6,7 /proc/$$/stat; cat");
  ocultar(o);
  const Corrida c = ejecutar(o);
  ASSERT_TRUE(c.resultado);
  std::istringstream s(c.texto);
  std::string pid, sesion, terminal;
  s >> pid >> sesion >> terminal;
  EXPECT_EQ(sesion, pid);    // session leader
  EXPECT_EQ(terminal, "0");  // no controlling terminal
}

TEST(Proceso, MatarAcabaConTodoElArbol) {
  // The grandchild keeps the output pipe open: the wait only ends once it is dead too.
  auto p = Proceso::Lanzar(sh("sleep 60 & echo $!; wait"));
  ASSERT_TRUE(p);
  // Kills from a second thread while this one is blocked in Esperar. The pause lets the shell
  // print the grandchild's id first.
  std::thread matador([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (*p)->Matar();
  });
  const auto inicio = std::chrono::steady_clock::now();
  const Hecho r = (*p)->Esperar();
  // Joined before the next ASSERT, which may return early: destroying a thread that is still
  // joinable ends the program.
  matador.join();
  // Far below the 60 seconds of the sleep, so a wait that merely outlasted the grandchild would
  // fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Mensaje(), "terminado por la señal 9");
  const pid_t nieto = std::stoi((*p)->Texto());
  // The grandchild is not ours to reap, and its id answers until whoever adopts it does so; hence
  // polling instead of a single check.
  EXPECT_TRUE(prueba::esperarA([&] { return ::kill(nieto, 0) != 0; }, std::chrono::seconds(5)));
  (*p)->Matar();  // after the reap: nothing happens
}

// A child that ends of itself leaves the grandchild it started (its output elsewhere) running,
// unless its tree is to end with it: then the grandchild is dead once the wait returns.
TEST(Proceso, ElArbolAcabaConElHijoSoloSiSePide) {
  for (const bool arrastrar : {false, true}) {
    CarpetaPrivada dir = prueba::carpetaTemporal();
    const std::string archivo = dir / "nieto";
    Orden o = sh("sleep 60 >/dev/null 2>&1 & echo $! > \"$1\"", {archivo});
    o.arrastrarArbol = arrastrar;
    auto p = Proceso::Lanzar(o);
    ASSERT_TRUE(p);
    EXPECT_TRUE((*p)->Esperar());
    const pid_t nieto = std::stoi(prueba::leerArchivo(archivo));
    if (arrastrar) {
      // Killed: gone once whoever adopted it has reaped it.
      EXPECT_TRUE(prueba::esperarA([&] { return ::kill(nieto, 0) != 0; }, std::chrono::seconds(5)));
    } else {
      EXPECT_EQ(::kill(nieto, 0), 0);
      ::kill(nieto, SIGKILL);
    }
  }
}

// Asked after every page a worker serves: the same answer each time while the child runs,
// then true from its end on, before and after it is reaped.
TEST(Proceso, TerminandoMientrasViveYDesdeQueAcaba) {
  auto p = Proceso::Lanzar(sh("exec sleep 60"));
  ASSERT_TRUE(p);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE((*p)->Terminando()) << i;
  (*p)->Matar();
  EXPECT_TRUE(prueba::esperarA([&] { return (*p)->Terminando(); }, std::chrono::seconds(5)));
  EXPECT_TRUE((*p)->Terminando());
  EXPECT_FALSE((*p)->Esperar());
  EXPECT_TRUE((*p)->Terminando());
}

TEST(Proceso, SinEsperarElDestructorMataYRecoge) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  const std::string archivo = dir / "pid";
  {
    auto p =
        Proceso::Lanzar(sh("echo $$ > \"$1\".t; mv \"$1\".t \"$1\"; exec sleep 60", {archivo}));
    ASSERT_TRUE(p);
    ASSERT_TRUE(
        prueba::esperarA([&] { return prueba::permisos(archivo) >= 0; }, std::chrono::seconds(5)));
  }
  // Killed and reaped: not even a zombie answers to its id.
  const pid_t pid = std::stoi(prueba::leerArchivo(archivo));
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(Proceso, ProgramaQueFaltaONoArranca) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  Orden o;
  o.programa = dir / "no-existe";
  Corrida c = ejecutar(o);
  ASSERT_FALSE(c.resultado);
  EXPECT_EQ(c.resultado.error().Mensaje().rfind("no se puede ejecutar ", 0), 0u);
  o.programa = "bv-programa-que-no-existe";
  c = ejecutar(o);
  ASSERT_FALSE(c.resultado);
  EXPECT_EQ(c.resultado.error().Mensaje(), "no se encuentra el programa bv-programa-que-no-existe");
  o = sh("true");
  o.carpeta = dir / "no-existe";
  EXPECT_FALSE(ejecutar(o).resultado);
}

// Output to deliver with nobody to take it is refused before anything runs.
TEST(Proceso, SalidaEntregadaSinDestinoNoArranca) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  Orden o = sh("touch \"$1\"", {dir / "corrio"});
  o.salida = Salida::Entregada;
  const auto p = Proceso::Lanzar(o);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Mensaje(), "/bin/sh: la salida no tiene destino");
  EXPECT_FALSE(std::filesystem::exists(dir / "corrio"));
}

TEST(Proceso, EjecutarYEsperarDevuelveElEstado) {
  const auto r = ejecutarYEsperar("sh", {"-c", "exit 3"});
  ASSERT_TRUE(r);
  // Here a non-zero status is a value, not an error as with ejecutar; only a program that cannot
  // be started gives a failure.
  EXPECT_EQ(*r, 3);
  EXPECT_FALSE(ejecutarYEsperar("bv-programa-que-no-existe", {}));
}

}  // namespace
}  // namespace bv
