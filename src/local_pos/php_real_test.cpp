// The scripts' runs and config.php against the real PHP of the demo package.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/carpetas.h"
#include "base/json.h"
#include "local_pos/apoyo_local.h"
#include "local_pos/local.h"
#include "local_pos/php.h"

namespace bv {
namespace {

using ::testing::HasSubstr;

// Each test gets its own local POS in a temporary folder and writes the PHP scripts it needs into
// the application's "local" folder.
class PhpReal : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also keeps the test body from running, so the null local and php are not
    // touched.
    if (prueba::paqueteDemo().empty()) GTEST_SKIP() << "sin BV_PAQUETE_DEMO";
    auto l = NuevoLocal(dir / "local", mudo.bucle);
    ASSERT_TRUE(l);
    local = std::move(*l);
    php = std::make_unique<Php>(prueba::paqueteDemo(), local->aplicacion());
    ASSERT_TRUE(crearCarpetas(local->aplicacion().app() + "/local", 0755));
    // Reports as JSON what the script itself sees: arguments, folder, standard input and
    // environment.
    guion("muestra.php", R"(<?php
echo json_encode([
  'argv' => array_slice($argv, 1), 'cwd' => getcwd(), 'entrada' => stream_get_contents(STDIN),
  'local' => getenv('BREVANTO_LOCAL'), 'vf_sim' => getenv('VF_SIM'),
  'clave' => getenv('BREVANTO_CLAVE'), 'pub' => getenv('BREVANTO_CLAVE_PUB'),
  'home' => getenv('HOME'),
]);
)");
    guion("ambos.php",
          "<?php\nfwrite(STDOUT, \"uno\\n\"); fwrite(STDERR, \"dos\\n\"); fwrite(STDOUT, "
          "\"tres\\n\");\n");
    guion("sale2.php", "<?php\nexit(2);\n");
  }
  void guion(const std::string& nombre, const std::string& texto) {
    prueba::escribirArchivo(local->aplicacion().app() + "/local/" + nombre, texto);
  }
  Json muestra(const std::string& script, const std::string& entrada = "") {
    const auto s = php->Script(script, entrada);
    EXPECT_TRUE(s.resultado) << s.texto;
    auto j = analizarJson(s.texto);
    EXPECT_TRUE(j) << s.texto;
    // Output that is not JSON has already failed the test above; the empty value lets the caller's
    // comparisons go on without dereferencing nothing.
    return j ? *j : Json();
  }

  // The order matters, as members are destroyed from last to first: php refers to the application
  // inside local, and local was made with the loop and the folder.
  prueba::BucleMudo mudo;
  CarpetaPrivada dir = prueba::carpetaTemporal();
  std::unique_ptr<Local> local;
  std::unique_ptr<Php> php;
};

TEST_F(PhpReal, ContratoDeLosGuiones) {
  // The test's own environment says "otro", yet the script must see "1": the application's value
  // wins over an inherited one.
  prueba::VariableTemporal otro("BREVANTO_LOCAL", "otro");
  const LocalCfg cfg = local->ajustes().Cfg();
  Json j = muestra("local/muestra.php", "{\"email\":\"a@b\"}");
  EXPECT_EQ(j["argv"], Json::array());
  EXPECT_EQ(j["cwd"], local->aplicacion().app());
  EXPECT_EQ(j["entrada"], "{\"email\":\"a@b\"}");
  EXPECT_EQ(j["local"], "1");
  // Set but empty: for a variable that is not set, getenv gives false, which would not equal "".
  EXPECT_EQ(j["vf_sim"], "");
  EXPECT_EQ(j["clave"], cfg.ClaveVF);
  EXPECT_EQ(j["pub"], cfg.ClaveVFPub);

  // Everything after the first space is one argument, spaces and all.
  j = muestra("local/muestra.php /tmp/traslado con espacios/ajustes.json");
  EXPECT_EQ(j["argv"], Json::array({"/tmp/traslado con espacios/ajustes.json"}));

  const auto ambos = php->Script("local/ambos.php", "");
  EXPECT_TRUE(ambos.resultado);
  // The script alternates between its two streams, so this order holds only if both end up in one
  // stream as written.
  EXPECT_EQ(ambos.texto, "uno\ndos\ntres\n");

  const auto sale = php->Script("local/sale2.php", "");
  ASSERT_FALSE(sale.resultado);
  EXPECT_EQ(sale.resultado.error().Mensaje(), "estado de salida 2");
  EXPECT_EQ(sale.texto, "");
}

TEST_F(PhpReal, EntornoJsonSobreescribe_oSeIgnoraEntero) {
  guion("entorno.json", R"({"VF_SIM": "1", "HOME": "/casa/tienda"})");
  Json j = muestra("local/muestra.php");
  EXPECT_EQ(j["vf_sim"], "1");
  EXPECT_EQ(j["home"], "/casa/tienda");
  // The number in PUERTO makes the whole file void, so the valid VF_SIM beside it is dropped too.
  // The change shows in the next run because the environment is built anew for each script.
  guion("entorno.json", R"({"VF_SIM": "1", "PUERTO": 8080})");
  j = muestra("local/muestra.php");
  EXPECT_EQ(j["vf_sim"], "");
  EXPECT_NE(j["home"], "/casa/tienda");
}

TEST_F(PhpReal, SinPhpEsErrorSinSalida) {
  // The folder does not exist, so the program cannot be started and there is no output to return.
  const Php sinPaquete(dir / "no-hay-paquete", local->aplicacion());
  const auto s = sinPaquete.Script("local/ambos.php", "");
  ASSERT_FALSE(s.resultado);
  EXPECT_EQ(s.texto, "");
}

TEST_F(PhpReal, ConfigPhpSeLeeIgualEnPhp) {
  // Quotes of both kinds, a lone backslash, a backslash right before a quote and a letter outside
  // ASCII: what breaks first if the name is badly escaped in config.php.
  const std::string empresa = "Bar O'Brien \\ \"Cía\" \\'";
  ASSERT_TRUE(local->aplicacion().EscribirConfig(local->aplicacion().ConfigBase(empresa)));
  guion("leer.php",
        "<?php\nrequire __DIR__ . '/../config.php';\n"
        "echo json_encode(get_defined_constants(true)['user']);\n");
  const auto s = php->Script("local/leer.php", "");
  ASSERT_TRUE(s.resultado) << s.texto;
  const Json j = *analizarJson(s.texto);
  // The 'user' group holds only constants defined by PHP code, here those of config.php, so adding
  // or removing one there changes this count.
  ASSERT_EQ(j.size(), 19u) << s.texto;
  EXPECT_EQ(j["FS_INITIAL_EMPRESA"], empresa);
  EXPECT_EQ(j["FS_DB_PORT"], local->ajustes().Cfg().PuertoBD);
  EXPECT_EQ(j["FS_DB_PASS"], local->ajustes().Cfg().ClaveBD);
  // JSON keeps the types, so this must be a number and the next two booleans, not their texts.
  EXPECT_EQ(j["FS_COOKIES_EXPIRE"], 31536000);
  EXPECT_EQ(j["FS_DB_FOREIGN_KEYS"], true);
  EXPECT_EQ(j["FS_DEBUG"], false);
  EXPECT_EQ(j["FS_ROUTE"], "");

  ASSERT_TRUE(local->aplicacion().EscribirConfig(local->aplicacion().ConfigBase("")));
  const auto vacia = php->Script("local/leer.php", "");
  EXPECT_EQ((*analizarJson(vacia.texto))["FS_INITIAL_EMPRESA"], "");
}

}  // namespace
}  // namespace bv
