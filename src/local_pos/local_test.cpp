/*
 * Builds a `Local` over a temporary root and checks what it answers before any start: `Iniciar` is
 * not called, so no database, PHP worker or front door runs here. The tests drive the settings,
 * the pieces and the application through their accessors, then read the result back through the
 * status page's methods or from the files on disk. Each test on the fixture makes its own
 * instance. The last test needs no `Local` and feeds interface addresses straight to the function
 * that picks those offered to tablets.
 */
#include "local_pos/local.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <map>

#include "apoyo/temporal.h"
#include "base/carpetas.h"
#include "local_pos/ajustes.h"
#include "local_pos/apoyo_local.h"
#include "local_pos/red.h"
#include "status_web/informe.h"

namespace bv {
namespace {

using ::testing::ElementsAre;

// Members are built in order, so `dir` must stay above `raiz`, which is derived from it. The
// `Local` keeps a reference to the loop; being a variable of the test body, it is destroyed before
// `mudo`.
class NuevoLocalPrueba : public ::testing::Test {
 protected:
  prueba::BucleMudo mudo;
  CarpetaPrivada dir = prueba::carpetaTemporal();
  std::string raiz = dir / "datos/local";
};

TEST_F(NuevoLocalPrueba, TomaLosAjustesDeSuRaiz_ySuDireccionDelPuertoWeb) {
  auto l = NuevoLocal(raiz, mudo.bucle);
  ASSERT_TRUE(l) << l.error().Mensaje();
  const LocalCfg c = (*l)->ajustes().Cfg();
  EXPECT_EQ(decodificarCfg(*analizarJson(prueba::leerArchivo(raiz + "/local.json"))), c);
  EXPECT_EQ((*l)->PuertoWeb(), c.PuertoWeb);
  EXPECT_EQ((*l)->URL(), "http://localhost:" + std::to_string(c.PuertoWeb));
}

// A regular file stands where a parent folder is needed, so the root cannot be created beneath it.
TEST_F(NuevoLocalPrueba, RaizImposibleEsError) {
  prueba::escribirArchivo(dir / "fichero", "x");
  const auto l = NuevoLocal(dir / "fichero/local", mudo.bucle);
  ASSERT_FALSE(l);
  // The failure must stay distinguishable from that of a settings file that could not be put
  // aside.
  EXPECT_FALSE(es(l.error(), sinApartar()));
}

// The support report takes the settings files as the program writes them: their secrets
// (passwords, keys, the account's token, the first user's password) never go in, what helps
// (versions, ports, the database's name) does.
TEST_F(NuevoLocalPrueba, ArchivosDelInformeSinSecretos) {
  auto l = NuevoLocal(raiz, mudo.bucle);
  ASSERT_TRUE(l);
  Local& local = **l;
  local.ajustes().CambiarCfg([](LocalCfg& c) {
    c.Version = "2026.10.1";
    c.Token = "tokenDeLaCuentaNoSale";
  });
  // The report's entries are read from disk below, so the changed settings have to be written
  // first.
  ASSERT_TRUE(local.ajustes().Guardar());
  ASSERT_TRUE(crearCarpetas(local.aplicacion().app(), 0700));
  ASSERT_TRUE(local.aplicacion().EscribirConfig(local.aplicacion().ConfigBase("Bar Pepe")));
  const LocalCfg cfg = local.ajustes().Cfg();
  const std::string php = prueba::leerArchivo(local.aplicacion().app() + "/config.php");
  // 19 is the length of the searched text, which leaves the index on the password's first
  // character; the next quote ends it.
  const std::size_t inicial = php.find("FS_INITIAL_PASS', '") + 19;
  const std::string claveInicial = php.substr(inicial, php.find('\'', inicial) - inicial);
  ASSERT_EQ(claveInicial.size(), 24u);

  std::map<std::string, std::string> vistos;
  for (const ArchivoInforme& a : local.ArchivosInforme()) {
    // Entries of this kind go through neither of the two secret filters checked here.
    if (a.trato == ArchivoInforme::Trato::Cola) continue;
    const std::string texto = prueba::leerArchivo(a.ruta);
    vistos[a.nombre] = a.trato == ArchivoInforme::Trato::ObjetoJson
                           ? jsonSinSecretos(texto, a.claros)
                           : phpSinSecretos(texto, a.claros);
  }
  // Without this count an empty map would let the loop below pass having checked nothing.
  ASSERT_EQ(vistos.size(), 2u);
  for (const auto& [nombre, texto] : vistos) {
    for (const std::string& secreto : {cfg.ClaveRoot, cfg.ClaveBD, cfg.ClaveVF, cfg.Token,
                                       claveInicial, std::string("Bar Pepe")}) {
      EXPECT_EQ(texto.find(secreto), std::string::npos) << nombre << " lleva " << secreto;
    }
  }
  EXPECT_NE(vistos["local.json"].find("\"version\": \"2026.10.1\""), std::string::npos)
      << vistos["local.json"];
  EXPECT_NE(vistos["local.json"].find(fmt::format("\"puerto_web\": {}", cfg.PuertoWeb)),
            std::string::npos);
  EXPECT_NE(vistos["config.php"].find(fmt::format("define('FS_DB_PORT', {});", cfg.PuertoBD)),
            std::string::npos)
      << vistos["config.php"];
  EXPECT_NE(vistos["config.php"].find("define('FS_DB_NAME', 'fs_local');"), std::string::npos);
}

TEST_F(NuevoLocalPrueba, PiezasEstadoListoEInstalado) {
  auto l = NuevoLocal(raiz, mudo.bucle);
  ASSERT_TRUE(l);
  Local& local = **l;
  // Reported before the program's piece yet expected second: the order of the lines does not
  // follow the order of the reports. The second report for the program replaces the first, so
  // three calls leave two pieces.
  local.piezas().Pieza(kPiezaTPV, "En marcha (2 procesos)", EstadoPieza::Trabajando);
  local.piezas().Pieza(kPiezaPrograma, "Copiando el TPV…", EstadoPieza::Trabajando);
  local.piezas().Pieza(kPiezaPrograma, "Versión del TPV 2026.10.1", EstadoPieza::Listo);
  local.piezas().PonerError("paquete: sin conexión");
  const EstadoLocal e = local.Estado();
  ASSERT_EQ(e.Piezas.size(), 2u);
  EXPECT_EQ(e.Piezas[0].Nombre, "Programa");
  EXPECT_EQ(e.Piezas[0].Texto, "Versión del TPV 2026.10.1");
  EXPECT_EQ(e.Piezas[1].Nombre, "TPV");
  EXPECT_EQ(e.Error, "paquete: sin conexión");
  // A piece in state `Listo` does not make the whole ready; only the explicit mark does.
  EXPECT_FALSE(local.Listo());
  local.piezas().MarcarListo();
  EXPECT_TRUE(local.Listo());

  EXPECT_FALSE(local.aplicacion().Instalado());
  ASSERT_TRUE(crearCarpetas(local.aplicacion().app(), 0700));
  prueba::escribirArchivo(local.aplicacion().app() + "/config.php", "<?php\n");
  // The earlier "not installed" answer was not retained: the file's presence is enough to turn it,
  // whatever it contains.
  EXPECT_TRUE(local.Instalado());
  EXPECT_EQ(local.aplicacion().app(), raiz + "/datos/app");

  // Once seen, the installation holds without asking the disk (the front door asks at every
  // request); only the installation's own removal ends it.
  const std::string config = local.aplicacion().app() + "/config.php";
  std::filesystem::rename(config, config + ".aparte");
  EXPECT_TRUE(local.Instalado());
  std::filesystem::rename(config + ".aparte", config);
  local.aplicacion().BorrarConfig();
  EXPECT_FALSE(std::filesystem::exists(config));
  EXPECT_FALSE(local.Instalado());
  // Asked twice so that a first answer cannot bring the remembered installation back.
  EXPECT_FALSE(local.Instalado());
  ASSERT_TRUE(local.aplicacion().EscribirConfig(local.aplicacion().ConfigBase("Bar")));
  EXPECT_TRUE(local.Instalado());
}

TEST(DireccionesRed, PrivadasIPv4ConMascara_192AlPrincipio) {
  const auto a = [](const char* t, bool mascara = true) {
    return DireccionInterfaz{boost::asio::ip::make_address(t), mascara};
  };
  // Among 192.168 addresses the later one comes first, so 56.1 precedes 1.20; the 10.x address
  // follows although it was given first.
  EXPECT_THAT(
      direccionesParaTablets({a("10.8.0.2"), a("192.168.1.20"), a("192.168.56.1")}, 8080),
      ElementsAre("http://192.168.56.1:8080", "http://192.168.1.20:8080", "http://10.8.0.2:8080"));
  // Each is refused for its own reason: public, IPv6 link-local, loopback, just past
  // 172.16–172.31, just past 192.168, and a private address without a mask.
  EXPECT_THAT(direccionesParaTablets({a("8.8.8.8"), a("fe80::1"), a("127.0.0.1"), a("172.32.0.1"),
                                      a("192.169.0.1"), a("10.0.0.1", false)},
                                     8080),
              ElementsAre());
  EXPECT_THAT(direccionesParaTablets(
                  {a("172.16.0.1"), a("::ffff:172.31.255.254"), a("::ffff:192.168.0.7")}, 8090),
              ElementsAre("http://192.168.0.7:8090", "http://172.16.0.1:8090",
                          "http://172.31.255.254:8090"));
  // The system's own list has at least the loopback interface.
  EXPECT_FALSE(direccionesDeInterfaces().empty());
}

}  // namespace
}  // namespace bv
