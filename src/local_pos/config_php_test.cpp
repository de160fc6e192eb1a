/*
 * Checks config.php from single values up to the file on disk. valorPHP() is tested alone with a
 * table; the other tests build a Local in a temporary folder of their own and go through its
 * application: ConfigBase() supplies the values, partly from the settings and the computer's time
 * zone, EscribirConfig() writes them, and Instalado() then depends on the file being there. The
 * zone test changes the TZ variable of the whole process and has to put it back.
 */
#include "local_pos/config_php.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/carpetas.h"
#include "local_pos/apoyo_local.h"
#include "local_pos/zona.h"

namespace bv {
namespace {

// The type held by the variant picks the literal, so the integers and texts are spelled out as
// such. For the last row, \' first becomes \\' and then \\\'; in the opposite order it would end
// as four backslashes and a bare quote that closes the PHP text early.
TEST(ValorPHP, Literales) {
  const std::vector<std::pair<ValorConfig, std::string>> casos = {
      {true, "true"},
      {false, "false"},
      {std::int64_t{31536000}, "31536000"},
      {std::int64_t{-5}, "-5"},
      {std::string(), "''"},
      {std::string("mysql"), "'mysql'"},
      {std::string("O'Brien \\ Cía"), "'O\\'Brien \\\\ Cía'"},
      // Backslashes first: a backslash before a quote must stay a backslash.
      {std::string("\\'"), "'\\\\\\''"},
  };
  for (const auto& [valor, literal] : casos) EXPECT_EQ(valorPHP(valor), literal) << literal;
}

// Tickets and invoices carry the hour of the computer's zone when it is one of Spain's.
TEST(ConfigPHP, ZonaDelOrdenador) {
  prueba::BucleMudo mudo;
  CarpetaPrivada dir = prueba::carpetaTemporal();
  auto l = NuevoLocal(dir / "local", mudo.bucle);
  ASSERT_TRUE(l);
  const char* antes = std::getenv("TZ");
  // Copied because the setenv calls below may invalidate the pointer that getenv returned.
  const std::string guardado = antes != nullptr ? antes : "";
  // The same zone is accepted with a leading colon, as a bare name or as a path to the zone file;
  // a zone outside Spain falls back to Europe/Madrid.
  const std::vector<std::pair<std::string, std::string>> casos = {
      {":Atlantic/Canary", "Atlantic/Canary"},
      {"Africa/Ceuta", "Africa/Ceuta"},
      {"/usr/share/zoneinfo/Atlantic/Canary", "Atlantic/Canary"},
      {"America/New_York", "Europe/Madrid"},
  };
  for (const auto& [tz, zona] : casos) {
    ::setenv("TZ", tz.c_str(), 1);
    // The zone is read at each ConfigBase() call, not when the Local was made. EXPECT lets the
    // loop go on after a mismatch, so TZ is still restored.
    EXPECT_EQ(std::get<std::string>((*l)->aplicacion().ConfigBase("")["FS_TIMEZONE"]), zona) << tz;
  }
  // An empty TZ is not the same as an unset one, so a variable that was missing is removed again.
  if (antes != nullptr) {
    ::setenv("TZ", guardado.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
}

TEST(ConfigPHP, ValoresBaseYArchivo) {
  prueba::BucleMudo mudo;
  CarpetaPrivada dir = prueba::carpetaTemporal();
  auto l = NuevoLocal(dir / "local", mudo.bucle);
  ASSERT_TRUE(l);
  const LocalCfg cfg = (*l)->ajustes().Cfg();
  ConfigPHP a = (*l)->aplicacion().ConfigBase("");
  ConfigPHP b = (*l)->aplicacion().ConfigBase("");
  ASSERT_EQ(a.size(), 19u);
  EXPECT_THAT(std::get<std::string>(a["FS_INITIAL_PASS"]), ::testing::MatchesRegex("[0-9a-f]{24}"));
  EXPECT_NE(a["FS_INITIAL_PASS"], b["FS_INITIAL_PASS"]);
  // The initial password is random on each call; with it made equal, the other 18 values must
  // match.
  b["FS_INITIAL_PASS"] = a["FS_INITIAL_PASS"];
  EXPECT_EQ(a, b);

  // An older file and a leftover ".nuevo" are both replaced.
  ASSERT_TRUE(crearCarpetas((*l)->aplicacion().app(), 0755));
  // Longer than the new text, so that writing over it without truncating would leave a tail of x's
  // and fail the check of the ending.
  prueba::escribirArchivo((*l)->aplicacion().app() + "/config.php", std::string(5000, 'x'));
  prueba::escribirArchivo((*l)->aplicacion().app() + "/config.php.nuevo", "resto");
  a["FS_OTRA"] = std::string("no se escribe");
  ASSERT_TRUE((*l)->aplicacion().EscribirConfig(a));
  const std::string t = prueba::leerArchivo((*l)->aplicacion().app() + "/config.php");
  EXPECT_THAT(t, ::testing::StartsWith(
                     "<?php\ndefine('FS_COOKIES_EXPIRE', 31536000);\ndefine('FS_ROUTE', '');\n"
                     "define('FS_DB_TYPE', 'mysql');\ndefine('FS_DB_HOST', '127.0.0.1');\n"
                     "define('FS_DB_PORT', " +
                     std::to_string(cfg.PuertoBD) +
                     ");\n"
                     "define('FS_DB_NAME', 'fs_local');\ndefine('FS_DB_USER', 'fs');\n"
                     "define('FS_DB_PASS', '" +
                     cfg.ClaveBD +
                     "');\n"
                     "define('FS_DB_FOREIGN_KEYS', true);\n"));
  EXPECT_THAT(t, ::testing::HasSubstr("define('FS_DEBUG', false);\n"));
  EXPECT_THAT(t, ::testing::EndsWith("define('FS_INITIAL_EMPRESA', '');\n"
                                     "define('FS_INITIAL_CODPAIS', 'ESP');\n"));
  // The "<?php" line plus 19 defines; the extra FS_OTRA would make it 21.
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 20);
  EXPECT_THAT(t, ::testing::Not(::testing::HasSubstr("FS_OTRA")));
  // The file holds the database password, so only its owner may read it.
  EXPECT_EQ(prueba::permisos((*l)->aplicacion().app() + "/config.php"), 0600);
  EXPECT_EQ(prueba::permisos((*l)->aplicacion().app() + "/config.php.nuevo"), -1);
  EXPECT_EQ(prueba::permisos((*l)->aplicacion().app() + "/MyFiles"), 0755);
  EXPECT_TRUE((*l)->aplicacion().Instalado());
}

TEST(ConfigPHP, SinCarpetaDeAplicacionEsError_yNoQuedaNada) {
  prueba::BucleMudo mudo;
  CarpetaPrivada dir = prueba::carpetaTemporal();
  auto l = NuevoLocal(dir / "local", mudo.bucle);
  ASSERT_TRUE(l);
  // The application folder is a file: neither MyFiles nor the config can be made.
  ASSERT_TRUE(crearCarpetas(dir / "local/datos", 0700));
  // The parent folder has to exist first for this plain file to take the application folder's
  // place.
  prueba::escribirArchivo((*l)->aplicacion().app(), "x");
  EXPECT_FALSE((*l)->aplicacion().EscribirConfig((*l)->aplicacion().ConfigBase("Bar")));
  EXPECT_FALSE((*l)->aplicacion().Instalado());
}

}  // namespace
}  // namespace bv
