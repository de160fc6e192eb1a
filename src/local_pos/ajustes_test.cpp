#include "local_pos/ajustes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>

#include "apoyo/temporal.h"
#include "base/carpetas.h"
#include "base/diario.h"
#include "base/disco_falso.h"
#include "base/fichero.h"
#include "base/reloj_falso.h"
#include "local_pos/red.h"
#include "local_pos/sin_arrancar.h"

namespace bv {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

LocalCfg completa() {
  LocalCfg c;
  c.Version = "2026.10.1";
  c.PuertoWeb = 8081;
  c.PuertoBD = 33061;
  c.ClaveRoot = std::string(32, 'a');
  c.ClaveBD = std::string(32, 'b');
  c.ClaveVF = "cHJpdg==";
  c.ClaveVFPub = "cHVi";
  return c;
}

TEST(LocalCfg, OrdenDeMiembrosYOmitidosMientrasVacios) {
  LocalCfg c = completa();
  EXPECT_EQ(codificarCfg(c),
            "{\n  \"version\": \"2026.10.1\",\n  \"puerto_web\": 8081,\n  \"puerto_bd\": 33061,\n"
            "  \"clave_root\": \"" +
                c.ClaveRoot + "\",\n  \"clave_bd\": \"" + c.ClaveBD +
                "\",\n  \"clave_vf\": \"cHJpdg==\",\n  \"clave_vf_pub\": \"cHVi\"\n}");
  c.Token = "tok";
  c.CopiaHash = "h";
  c.CopiaFecha = "29/09 10:30";
  const std::string t = codificarCfg(c);
  EXPECT_THAT(
      t, ::testing::EndsWith("\"clave_vf_pub\": \"cHVi\",\n  \"token\": \"tok\",\n"
                             "  \"copia_hash\": \"h\",\n  \"copia_fecha\": \"29/09 10:30\"\n}"));
  EXPECT_EQ(decodificarCfg(*analizarJson(t)), c);
}

TEST(LocalCfg, MiembroDeTipoErroneoSeSaltaYLosDemasSeToman) {
  const LocalCfg c = decodificarCfg(*analizarJson(
      R"({"version": 3, "puerto_web": "8080", "puerto_bd": 33070, "clave_root": "r", "token": null})"));
  EXPECT_EQ(c.Version, "");
  EXPECT_EQ(c.PuertoWeb, 0);
  EXPECT_EQ(c.PuertoBD, 33070);
  EXPECT_EQ(c.ClaveRoot, "r");
}

class NuevosAjustesPrueba : public ::testing::Test {
 protected:
  CarpetaPrivada dir = prueba::carpetaTemporal();
  std::string raiz = dir / "datos/local";
};

TEST_F(NuevosAjustesPrueba, PrimeraVezCreaClavesPuertosYPar_ySegundaLasConserva) {
  auto l = NuevosAjustes(raiz, RelojReal());
  ASSERT_TRUE(l) << l.error().Mensaje();
  EXPECT_EQ(prueba::permisos(raiz), 0700);
  EXPECT_EQ(prueba::permisos(raiz + "/local.json"), 0600);
  const LocalCfg c = (*l)->Cfg();
  EXPECT_THAT(c.ClaveRoot, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_THAT(c.ClaveBD, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_NE(c.ClaveRoot, c.ClaveBD);
  EXPECT_THAT(c.ClaveVF, MatchesRegex("[A-Za-z0-9+/]{43}="));
  EXPECT_THAT(c.ClaveVFPub, MatchesRegex("[A-Za-z0-9+/]{43}="));
  EXPECT_GE(c.PuertoWeb, 8080);
  EXPECT_GE(c.PuertoBD, 33060);
  EXPECT_EQ(c.Version, "");
  EXPECT_EQ(decodificarCfg(*analizarJson(prueba::leerArchivo(raiz + "/local.json"))), c);

  auto otra = NuevosAjustes(raiz, RelojReal());
  ASSERT_TRUE(otra);
  EXPECT_EQ((*otra)->Cfg(), c);
}

TEST_F(NuevosAjustesPrueba, PuertoOcupadoDaElSiguiente_yQuedaAunqueSeLibere) {
  // Whatever is free now, taken, so the search has to step over it.
  const int libre = puertoLibre(8080);
  ASSERT_GT(libre, 0);
  auto ocupado = std::make_unique<boost::asio::io_context>();
  boost::asio::ip::tcp::acceptor a(
      *ocupado, {boost::asio::ip::tcp::v4(), static_cast<unsigned short>(libre)});
  EXPECT_GT(puertoLibre(libre), libre);
  {
    auto l = NuevosAjustes(raiz, RelojReal());
    ASSERT_TRUE(l);
    EXPECT_GT((*l)->Cfg().PuertoWeb, libre);
  }
  const int elegido =
      decodificarCfg(*analizarJson(prueba::leerArchivo(raiz + "/local.json"))).PuertoWeb;
  a.close();
  auto l = NuevosAjustes(raiz, RelojReal());
  ASSERT_TRUE(l);
  EXPECT_EQ((*l)->Cfg().PuertoWeb, elegido);
  EXPECT_EQ(puertoLibre(65000), 0);
}

TEST_F(NuevosAjustesPrueba, ClaveRootVaciaRehaceLosCuatroSecretos_yConservaElResto) {
  ASSERT_TRUE(NuevosAjustes(raiz, RelojReal()));
  LocalCfg c = completa();
  c.ClaveRoot = "";
  c.Token = "tok";
  prueba::escribirArchivo(raiz + "/local.json", codificarCfg(c));
  auto l = NuevosAjustes(raiz, RelojReal());
  ASSERT_TRUE(l);
  const LocalCfg n = (*l)->Cfg();
  EXPECT_THAT(n.ClaveRoot, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_NE(n.ClaveBD, c.ClaveBD);
  EXPECT_NE(n.ClaveVF, c.ClaveVF);
  EXPECT_NE(n.ClaveVFPub, c.ClaveVFPub);
  EXPECT_EQ(n.PuertoWeb, 8081);
  EXPECT_EQ(n.PuertoBD, 33061);
  EXPECT_EQ(n.Token, "tok");
  EXPECT_EQ(n.Version, "2026.10.1");
}

TEST_F(NuevosAjustesPrueba, ArchivoQueNoEsJsonSeApartaConFecha_ySeRehace) {
  ASSERT_TRUE(crearCarpetas(raiz, 0700));
  CarpetaPrivada registro = prueba::carpetaTemporal();
  auto anexo = Fichero::Anexar(registro / "agente.log", 0600);
  ASSERT_TRUE(anexo);
  DiarioGlobal().Dirigir(std::move(*anexo));
  // Both files are put aside within the same second on purpose, which the real clock
  // cannot promise.
  RelojFalso reloj;
  for (int vez = 0; vez < 2; ++vez) {
    prueba::escribirArchivo(raiz + "/local.json", "{\"clave_root\": \"vieja" + std::to_string(vez));
    auto l = NuevosAjustes(raiz, reloj);
    ASSERT_TRUE(l);
    EXPECT_THAT((*l)->Cfg().ClaveRoot, MatchesRegex("[0-9a-f]{32}"));
  }
  DiarioGlobal().Dirigir(Fichero::ErrorEstandar());
  // Both damaged files kept, the second beside the first even within the same second.
  std::vector<std::string> apartados;
  for (const auto& e : std::filesystem::directory_iterator(raiz)) {
    const std::string n = e.path().filename().string();
    if (n != "local.json") apartados.push_back(n);
  }
  std::sort(apartados.begin(), apartados.end());
  ASSERT_EQ(apartados.size(), 2u);
  EXPECT_THAT(apartados[0], MatchesRegex("local\\.json\\.dañado-[0-9]{8}-[0-9]{6}"));
  EXPECT_EQ(apartados[1], apartados[0] + "-2");
  EXPECT_EQ(prueba::leerArchivo(raiz + "/" + apartados[0]), "{\"clave_root\": \"vieja0");
  EXPECT_EQ(prueba::leerArchivo(raiz + "/" + apartados[1]), "{\"clave_root\": \"vieja1");
  const std::string log = prueba::leerArchivo(registro / "agente.log");
  EXPECT_NE(
      log.find("local.json no se puede leer: se guarda aparte como " + raiz + "/" + apartados[0]),
      std::string::npos)
      << log;
}

// Another program holding local.json: it can be neither read nor moved. Nothing is written
// over it, and what the status page shows in place of the POS says why.
TEST_F(NuevosAjustesPrueba, ArchivoQueNoSePuedeApartarNoSeToca_yLaPaginaDiceElPorque) {
  ASSERT_TRUE(crearCarpetas(raiz, 0700));
  const std::string archivo = raiz + "/local.json";
  const std::string viejo = "{\"clave_root\": \"vieja";
  for (const DiscoFalso::Operacion op :
       {DiscoFalso::Operacion::Renombrar, DiscoFalso::Operacion::SincronizarCarpeta}) {
    prueba::escribirArchivo(archivo, viejo);
    DiscoFalso disco;
    disco.Fallar(op, raiz, DiscoFalso::Falla::ErrorES);
    RelojFalso reloj;
    auto a = NuevosAjustes(raiz, reloj, disco);
    ASSERT_FALSE(a) << static_cast<int>(op);
    EXPECT_THAT(a.error().Mensaje(), ::testing::HasSubstr("no se puede apartar " + archivo));
    // The program tells this case from the others: only here does it go on without the POS.
    EXPECT_TRUE(es(a.error(), sinApartar()));
    if (op == DiscoFalso::Operacion::Renombrar) {
      EXPECT_EQ(prueba::leerArchivo(archivo), viejo);
      std::vector<std::string> hay;
      for (const auto& e : std::filesystem::directory_iterator(raiz))
        hay.push_back(e.path().filename().string());
      EXPECT_THAT(hay, ElementsAre("local.json"));
    } else {
      // Moved but not made durable: no new file may be written while a cut could bring
      // the old one back under its name.
      EXPECT_FALSE(std::filesystem::exists(archivo));
    }
    const LocalSinArrancar enSuLugar(a.error());
    EXPECT_EQ(enSuLugar.Estado().Error, a.error().Mensaje());
    EXPECT_FALSE(enSuLugar.Listo());
  }
}

}  // namespace
}  // namespace bv
