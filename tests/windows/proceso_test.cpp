// The Windows process layer against a real child program (hijo.exe, built beside the tests).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

#include "base/proceso.h"
#include "base/programa.h"
#include "base/rutas.h"

namespace bv {
namespace {

// The child is looked for beside the running test program, so the current directory does not
// matter.
std::string hijo() {
  const auto yo = rutaDelPrograma();
  return textoRuta(ruta(*yo).parent_path() / "bv_child.exe");
}

// Runs the child with these arguments and its output kept in the result's texto; tests change the
// other fields afterwards.
Orden orden(std::vector<std::string> args) {
  Orden o;
  o.programa = hijo();
  o.args = std::move(args);
  o.salida = Salida::Capturada;
  return o;
}

// Drops every CR, so the expected texts can be written with a plain \n even if the child's output
// turns it into CR LF.
std::string sinCr(std::string s) {
  std::string r;
  for (char c : s) {
    if (c != '\r') r.push_back(c);
  }
  return r;
}

TEST(ProcesoWindows, ArgumentosCarpetaYEntornoExacto) {
  // A Windows process receives one command line, not a list, so a space, an empty argument, an
  // inner quote and a final backslash each need the right quoting to come back whole.
  EXPECT_EQ(sinCr(ejecutar(orden({"args", "con espacio", "", "a\"b", "c\\"})).texto),
            "[con espacio][][a\"b][c\\]\n");

  const auto tmp = std::filesystem::temp_directory_path() / "bv-proceso";
  std::filesystem::create_directories(tmp);
  Orden o = orden({"carpeta"});
  o.carpeta = textoRuta(tmp);
  const std::string carpeta = sinCr(ejecutar(o).texto);
  // The last character is the child's newline and is cut off. equivalent() compares the folders
  // themselves, so another spelling of the same path still passes.
  EXPECT_EQ(std::filesystem::equivalent(ruta(carpeta.substr(0, carpeta.size() - 1)), tmp), true)
      << carpeta;

  // Exactly the given entries: none of ours (Wine adds a few of its own, never ours).
  ASSERT_TRUE(SetEnvironmentVariableW(L"BV_PADRE", L"1"));
  // With entorno unset the child inherits our environment, so it sees BV_PADRE as 1; "-" stands
  // for a missing variable.
  o = orden({"entorno", "BV_X", "OTRA", "BV_PADRE"});
  EXPECT_EQ(sinCr(ejecutar(o).texto), "[-][-][1]\n");
  o.entorno = std::vector<std::string>{"BV_X=uno dos", "OTRA=3"};
  EXPECT_EQ(sinCr(ejecutar(o).texto), "[uno dos][3][-]\n");
  // An empty list is not the same as an unset one: the child gets no entries, where unset would
  // mean inheriting ours.
  o.entorno = std::vector<std::string>{};
  EXPECT_EQ(sinCr(ejecutar(o).texto), "[-][-][-]\n");
  SetEnvironmentVariableW(L"BV_PADRE", nullptr);
}

TEST(ProcesoWindows, FlujosEntradaYEstado) {
  // The child writes "dos" to its error stream and the rest to its output; captured, both arrive
  // in one text in the order written.
  Corrida c = ejecutar(orden({"mezcla"}));
  ASSERT_TRUE(c.resultado);
  EXPECT_EQ(sinCr(c.texto), "uno\ndos\ntres\n");

  // About two megabytes, far more than a pipe holds: the input must be fed while the output is
  // read, or both sides would block. Each line carries its own offset, so a lost or repeated piece
  // changes the text.
  std::string grande;
  while (grande.size() < 2'000'000) grande += "linea " + std::to_string(grande.size()) + "\n";
  Orden o = orden({"copiar"});
  o.entrada = Entrada::Texto;
  o.textoEntrada = grande;
  c = ejecutar(o);
  ASSERT_TRUE(c.resultado);
  // Compared with EXPECT_TRUE so that a failure prints the size and not both texts.
  EXPECT_TRUE(sinCr(c.texto) == grande) << c.texto.size();

  // textoEntrada is still set here, but with Nula none of it may reach the child.
  o.entrada = Entrada::Nula;
  c = ejecutar(o);
  EXPECT_TRUE(c.resultado);
  EXPECT_EQ(c.texto, "");

  c = ejecutar(orden({"salir", "2"}));
  ASSERT_FALSE(c.resultado);
  EXPECT_EQ(c.resultado.error().Mensaje(), "estado de salida 2");

  o = orden({"nada"});
  // A program that cannot be started is reported through resultado, like a bad exit status.
  o.programa = hijo() + ".no-existe";
  EXPECT_FALSE(ejecutar(o).resultado);
}

TEST(ProcesoWindows, SalidaEntregadaConErrorCapturado) {
  Orden o = orden({"mezcla"});
  o.salida = Salida::Entregada;
  std::string recibido;
  // Output may arrive in pieces cut anywhere, so they are joined before comparing. Returning an
  // empty Hecho means success and lets the run go on.
  o.entregar = [&](std::string_view trozo) -> Hecho {
    recibido.append(trozo);
    return {};
  };
  const Corrida c = ejecutar(o);
  ASSERT_TRUE(c.resultado) << c.resultado.error().Mensaje();
  EXPECT_EQ(sinCr(recibido), "uno\ntres\n");
  EXPECT_EQ(sinCr(c.texto), "dos\n");

  // A consumer that fails ends the child and its tree (the grandchild holds the output too).
  o = orden({"arbol"});
  o.salida = Salida::Entregada;
  o.entregar = [](std::string_view) -> Hecho { return Error("disco lleno"); };
  const auto inicio = std::chrono::steady_clock::now();
  const Corrida fallida = ejecutar(o);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
  ASSERT_FALSE(fallida.resultado);
  // The consumer's own error is the result of the run, not the exit status of the child that was
  // ended because of it.
  EXPECT_EQ(fallida.resultado.error().Mensaje(), "disco lleno");
}

TEST(ProcesoWindows, OcultoYSoloLosTresFlujos) {
  Orden o = orden({"ventana"});
  ocultar(o);
  EXPECT_EQ(sinCr(ejecutar(o).texto), "1 0\n");  // STARTF_USESHOWWINDOW with SW_HIDE

  // An inheritable handle of ours is not in the child's list.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  const HANDLE evento = CreateEventW(&sa, TRUE, FALSE, nullptr);
  ASSERT_NE(evento, nullptr);
  char hex[32];
  // An inherited handle keeps its value in the child, so the number alone is enough for the child
  // to look for it. Sixteen hex digits and the NUL fit in the buffer.
  std::snprintf(hex, sizeof hex, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(evento)));
  EXPECT_EQ(sinCr(ejecutar(orden({"asa", hex})).texto), "ausente\n");
  CloseHandle(evento);
}

TEST(ProcesoWindows, MatarAcabaConElArbol) {
  auto p = Proceso::Lanzar(orden({"arbol"}));
  ASSERT_TRUE(p) << p.error().Mensaje();
  // The delay gives the child time to start its grandchild. The thread uses p by reference, so it
  // is joined before p goes away.
  std::thread matador([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    (*p)->Matar();
  });
  const auto inicio = std::chrono::steady_clock::now();
  const Hecho r = (*p)->Esperar();
  matador.join();
  // The read ends only when the grandchild, which holds the output too, is gone.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
  // A killed child counts as a failed run.
  EXPECT_FALSE(r);
}

}  // namespace
}  // namespace bv
