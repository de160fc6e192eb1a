#include "local_pos/aplicacion.h"

#include <filesystem>
#include <system_error>

#include "base/aleatorio.h"
#include "base/carpetas.h"
#include "base/disco.h"
#include "base/entorno.h"
#include "base/rutas.h"
#include "local_pos/scripts.h"
#include "local_pos/zona.h"

namespace bv {

std::string Aplicacion::app() const { return unirRuta(unirRuta(raiz_, "datos"), "app"); }

bool Aplicacion::Instalado() const {
  if (instalado_.load(std::memory_order_acquire)) return true;
  // Under the lock, so that a removal cannot fall between the look and the mark.
  Llave l(config_mu_);
  std::error_code ec;
  const bool hay = std::filesystem::exists(ruta(unirRuta(app(), "config.php")), ec);
  if (hay) instalado_.store(true, std::memory_order_release);
  return hay;
}

void Aplicacion::BorrarConfig() const {
  Llave l(config_mu_);
  (void)DiscoDelSistema().Borrar(unirRuta(app(), "config.php"));
  instalado_.store(false, std::memory_order_release);
}

Resultado<bool> Aplicacion::SeguirPuertoBD(Disco& disco) const {
  const std::string archivo = unirRuta(app(), "config.php");
  auto texto = LeerArchivo(archivo, disco);
  if (!texto)
    return es(texto.error(), NoExiste()) ? Resultado<bool>(false) : Resultado<bool>(texto.error());
  static constexpr std::string_view kLinea = "define('FS_DB_PORT', ";
  const std::size_t inicio =
      texto->starts_with(kLinea) ? 0 : texto->find("\n" + std::string(kLinea));
  if (inicio == std::string::npos) return false;
  const std::size_t valor = inicio + (inicio == 0 ? 0 : 1) + kLinea.size();
  const std::size_t fin = texto->find(");", valor);
  if (fin == std::string::npos) return false;
  const std::string puerto = std::to_string(inicial_.PuertoBD);
  if (texto->compare(valor, fin - valor, puerto) == 0) return false;
  texto->replace(valor, fin - valor, puerto);
  Llave l(config_mu_);
  if (auto r = ReemplazarArchivo(archivo, *texto, 0600, disco); !r) return r.error();
  return true;
}

std::vector<std::string> Aplicacion::Entorno() const {
  std::vector<std::string> e = entornoDelProceso();
  e.push_back("BREVANTO_LOCAL=1");
  e.push_back("VF_SIM=");
  e.push_back("BREVANTO_CLAVE=" + inicial_.ClaveVF);
  e.push_back("BREVANTO_CLAVE_PUB=" + inicial_.ClaveVFPub);
  if (auto texto = LeerArchivo(unirRuta(unirRuta(app(), "local"), "entorno.json"))) {
    for (auto& x : entradasDeEntornoJson(*texto)) e.push_back(std::move(x));
  }
  return combinarEntorno(e, nombresSinMayusculas());
}

ConfigPHP Aplicacion::ConfigBase(const std::string& empresa) const {
  return {
      {"FS_COOKIES_EXPIRE", std::int64_t{31536000}},
      {"FS_ROUTE", std::string()},
      {"FS_DB_TYPE", std::string("mysql")},
      {"FS_DB_HOST", std::string("127.0.0.1")},
      {"FS_DB_PORT", std::int64_t{inicial_.PuertoBD}},
      {"FS_DB_NAME", std::string("fs_local")},
      {"FS_DB_USER", std::string("fs")},
      {"FS_DB_PASS", inicial_.ClaveBD},
      {"FS_DB_FOREIGN_KEYS", true},
      {"FS_DB_TYPE_CHECK", true},
      {"FS_MYSQL_CHARSET", std::string("utf8mb4")},
      {"FS_MYSQL_COLLATE", std::string("utf8mb4_unicode_520_ci")},
      {"FS_LANG", std::string("es_ES")},
      {"FS_TIMEZONE", zonaDelTpv(zonaDelSistema())},
      {"FS_DEBUG", false},
      {"FS_INITIAL_USER", std::string("admin")},
      {"FS_INITIAL_PASS", aleatorio(12)},
      {"FS_INITIAL_EMPRESA", empresa},
      {"FS_INITIAL_CODPAIS", std::string("ESP")},
  };
}

Hecho Aplicacion::EscribirConfig(const ConfigPHP& valores, Disco& disco) const {
  const std::string carpeta = app();
  (void)crearCarpetas(unirRuta(carpeta, "MyFiles"), 0755);
  // A reader sees the old file or the whole new one, also after a power cut.
  if (auto r =
          ReemplazarArchivo(unirRuta(carpeta, "config.php"), textoConfig(valores), 0600, disco);
      !r)
    return r;
  {
    Llave l(config_mu_);
    instalado_.store(true, std::memory_order_release);
  }
  // Earlier versions wrote aside under this fixed name, and a cut could leave it behind.
  return disco.Borrar(unirRuta(carpeta, "config.php.nuevo"));
}

}  // namespace bv
