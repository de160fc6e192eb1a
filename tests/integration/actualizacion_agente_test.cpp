// The installed print agent updated by the demo cloud: the new version must print as the old
// one did (its print loop stepping) before the watchdog lets it be, and a ticket queued after
// the update comes out of the new version.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "apoyo/http_prueba.h"
#include "apoyo/nube_demo.h"
#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "apoyo/vigilante.h"
#include "cola_demo.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first ticket must be out before the new build is published, so a later failure points to the
// update and not to the setup.
TEST(ActualizacionAgente, LaVersionNuevaImprimeYSeQueda) {
  CarpetaPrivada dir = prueba::carpetaTemporal();
  CarpetaPrivada paquetes = prueba::carpetaTemporal();
  prueba::NubeDemo nube(paquetes.Ruta());
  ASSERT_TRUE(nube.Lista()) << "the demo cloud does not start (demo/dependencias installs PHP)";
  auto c = ColaDemo::Nueva("0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(c);
  ColaDemo& cola = **c;

  // The agent runs from its own copy because the update overwrites that file; the end of the test
  // compares its bytes with the new build.
  const std::string instalado = dir / "Brevanto/brevanto-impresion";
  fs::create_directories(dir / "Brevanto");
  fs::copy_file(BV_RUTA_IMPRESION, instalado);
  ::chmod(instalado.c_str(), 0755);
  prueba::escribirArchivo(dir / "Brevanto/config.json",
                          "{\"url\": \"" + cola.Url() + "\", \"token\": \"" + cola.Token() + "\"}");
  const int puerto = prueba::puertoLibre();
  // The three update times are in milliseconds: a limit of 15000 gives the new version 15 s.
  // LOCALAPPDATA and HOME both point at the temporary folder, where config.json and agente.log are
  // read.
  prueba::Proceso agente(instalado, {"--segundo-plano"},
                         {{"LOCALAPPDATA", dir.Ruta()},
                          {"HOME", dir.Ruta()},
                          {"BV_PUERTO", std::to_string(puerto)},
                          {"BV_NO_INSTALAR", "1"},
                          {"BV_CONFIG", std::nullopt},
                          {"BV_MODO", std::nullopt},
                          {"HTTP_PROXY", std::nullopt},
                          {"http_proxy", std::nullopt},
                          {"BV_PAQUETES", nube.Paquetes()},
                          {"BV_ACTUALIZACION_PERIODO", "200"},
                          {"BV_ACTUALIZACION_CALMA", "500"},
                          {"BV_ACTUALIZACION_LIMITE", "15000"},
                          {"BV_IMPRESORA_ARCHIVO", dir / "tickets.bin"}});
  const auto log = [&] { return prueba::leerArchivo(dir / "Brevanto/agente.log"); };
  const auto estado = [&] {
    return prueba::estadoDelPrograma(static_cast<unsigned short>(puerto));
  };
  // n is the total since the queue was created, not the tickets added since the last call, hence 2
  // after the update.
  const auto impresos = [&](int n) {
    return prueba::esperarA([&] { return cola.Hechos().size() == static_cast<size_t>(n); }, 15s);
  };
  cola.Encolar("Barra", "", ticketDeMuestra(1));
  ASSERT_TRUE(impresos(1)) << log();

  ASSERT_EQ(
      nube.Publicar(BV_RUTA_SIGUIENTE_AGENTE, {"--programa", "brevanto-impresion", "--sistema",
                                               "linux", "--version", "2099.3.3"}),
      1);
  // The old process has to end by itself with status 0; the new version is then not a child of
  // this test.
  EXPECT_EQ(agente.Esperar(20s), std::optional<int>(0)) << log();
  // Both versions write to the same log. Waiting for this line means the status below is read
  // after the change has been accepted.
  ASSERT_TRUE(prueba::esperarA(
      [&] { return log().find("Actualizado de " BV_VERSION " a 2099.3.3") != std::string::npos; },
      30s))
      << log();
  const auto e = estado();
  EXPECT_EQ(e.value("version", ""), "2099.3.3");
  // A missing ultimoPaso falls back to null, so it fails just like a null one.
  EXPECT_FALSE(e.value("ultimoPaso", nlohmann::json()).is_null()) << "healthy means printing";
  EXPECT_EQ(prueba::leerArchivo(instalado), prueba::leerArchivo(BV_RUTA_SIGUIENTE_AGENTE));

  cola.Encolar("Cocina", "", ticketDeMuestra(2));
  ASSERT_TRUE(impresos(2)) << log();
  // Exact equality also proves the order, that no ticket came out twice and that the new version
  // kept what the old one had written.
  EXPECT_EQ(prueba::leerArchivo(dir / "tickets.bin"), ticketDeMuestra(1) + ticketDeMuestra(2));
  bool v2 = false;
  for (const auto& p : cola.Peticiones()) v2 = v2 || p.Consulta("v") == "2099.3.3";
  EXPECT_TRUE(v2) << "the queue heard from the new version";

  // The agente object knows only the old process, so the new one is found by its path, unique to
  // this test's folder.
  for (const auto& p : prueba::procesosEnCurso()) {
    if (p.orden.find(instalado) != std::string::npos) ::kill(p.pid, SIGKILL);
  }
}

}  // namespace
}  // namespace bv
