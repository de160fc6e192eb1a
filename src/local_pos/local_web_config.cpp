/*
 * Turns a map of settings into the text of config.php and puts it on disk. `configBase` supplies
 * starting values; `escribirConfig` hands its map to `textoConfig`, which writes one define per
 * known constant and leaves the PHP spelling of each value to `valorPHP`.
 */
#include "local_pos/local_web_config.h"


#include "base/aleatorio.h"
#include "base/carpetas.h"
#include "base/disco.h"
#include "base/rutas.h"
#include "local_pos/local.h"

namespace bv {

std::string valorPHP(const ValorConfig& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const std::int64_t* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  // Backslashes first: escaping the quotes first would double their new backslashes.
  std::string r = "'";
  for (char c : std::get<std::string>(v)) {
    if (c == '\\') {
      r += "\\\\";
    } else if (c == '\'') {
      r += "\\'";
    } else {
      r.push_back(c);
    }
  }
  r.push_back('\'');
  return r;
}

std::string textoConfig(const ConfigPHP& valores) {
  std::string t = "<?php\n";
  // The list decides names and order: a key outside it is dropped, and one missing from the map is
  // defined as ''.
  for (const char* nombre : kConstantesConfig) {
    const auto it = valores.find(nombre);
    const ValorConfig v = it == valores.end() ? ValorConfig(std::string()) : it->second;
    t += "define('" + std::string(nombre) + "', " + valorPHP(v) + ");\n";
  }
  return t;
}

// Each call draws a new FS_INITIAL_PASS, so keep the returned map if that password is needed
// later.
ConfigPHP Local::configBase(const std::string& empresa) const {
  return {
      {"FS_COOKIES_EXPIRE", std::int64_t{31536000}},
      {"FS_ROUTE", std::string()},
      {"FS_DB_TYPE", std::string("mysql")},
      {"FS_DB_HOST", std::string("127.0.0.1")},
      {"FS_DB_PORT", std::int64_t{cfgInicial_.PuertoBD}},
      {"FS_DB_NAME", std::string("fs_local")},
      {"FS_DB_USER", std::string("fs")},
      {"FS_DB_PASS", cfgInicial_.ClaveBD},
      {"FS_DB_FOREIGN_KEYS", true},
      {"FS_DB_TYPE_CHECK", true},
      {"FS_MYSQL_CHARSET", std::string("utf8mb4")},
      {"FS_MYSQL_COLLATE", std::string("utf8mb4_unicode_520_ci")},
      {"FS_LANG", std::string("es_ES")},
      {"FS_TIMEZONE", std::string("Europe/Madrid")},
      {"FS_DEBUG", false},
      {"FS_INITIAL_USER", std::string("admin")},
      {"FS_INITIAL_PASS", aleatorio(12)},
      {"FS_INITIAL_EMPRESA", empresa},
      {"FS_INITIAL_CODPAIS", std::string("ESP")},
  };
}

// Mode 0600 because the values can include passwords. A failed replacement returns before the
// cleanup; a failed cleanup is also returned, though the new config.php is then already in place.
Hecho Local::escribirConfig(const ConfigPHP& valores, Disco& disco) const {
  const std::string carpeta = app();
  (void)crearCarpetas(unirRuta(carpeta, "MyFiles"), 0755);
  // A reader sees the old file or the whole new one, also after a power cut.
  if (auto r = ReemplazarArchivo(unirRuta(carpeta, "config.php"), textoConfig(valores), 0600, disco); !r) return r;
  // Earlier versions wrote aside under this fixed name, and a cut could leave it behind.
  return disco.Borrar(unirRuta(carpeta, "config.php.nuevo"));
}

}  // namespace bv
