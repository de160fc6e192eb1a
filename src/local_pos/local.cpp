/*
 * Builds the local POS around its settings and answers the status page's questions about
 * addresses, report files and the firewall. NuevoLocal loads the settings first and makes the
 * object only if that works; the methods then combine what the settings, the application and the
 * given dependencies hold.
 */
#include "local_pos/local.h"

#include "base/rutas.h"
#include "local_pos/mariadb.h"
#include "local_pos/pool.h"
#include "local_pos/red.h"

namespace bv {

// ajustes_ is declared before aplicacion_ and so is ready when its initial settings are passed on.
Local::Local(std::string raiz, std::unique_ptr<Ajustes> ajustes, Bucle& b, Reloj& reloj,
             DependenciasLocal d)
    : ajustes_(std::move(ajustes)),
      piezas_(reloj),
      aplicacion_(std::move(raiz), ajustes_->inicial()),
      b_(b),
      reloj_(reloj),
      d_(std::move(d)) {}

Resultado<std::unique_ptr<Local>> NuevoLocal(const std::string& raiz, Bucle& b, Reloj& reloj,
                                             DependenciasLocal d) {
  auto ajustes = NuevosAjustes(raiz, reloj);
  if (!ajustes) return ajustes.error();
  // Plain new, because the constructor is private: this function is a friend, but make_unique is
  // not.
  return std::unique_ptr<Local>(new Local(raiz, std::move(*ajustes), b, reloj, std::move(d)));
}

std::string Local::URL() const { return "http://localhost:" + std::to_string(PuertoWeb()); }

std::vector<std::string> Local::DireccionesRed() const {
  return direccionesParaTablets(direccionesDeInterfaces(), PuertoWeb());
}

// Of the 19 constants, FS_DB_PASS, FS_INITIAL_PASS and FS_INITIAL_EMPRESA are left out.
std::vector<ArchivoInforme> Local::ArchivosInforme() const {
  using Trato = ArchivoInforme::Trato;
  // Named one by one: whatever is added to these files later stays out of the report until
  // someone decides it is no secret.
  return {
      {"local.json", ajustes_->ruta(), Trato::ObjetoJson, {"version", "puerto_web", "puerto_bd", "copia_fecha"}},
      {"config.php", unirRuta(aplicacion_.app(), "config.php"), Trato::DefinesPhp,
       {"FS_COOKIES_EXPIRE", "FS_ROUTE", "FS_DB_TYPE", "FS_DB_HOST", "FS_DB_PORT", "FS_DB_NAME", "FS_DB_USER",
        "FS_DB_FOREIGN_KEYS", "FS_DB_TYPE_CHECK", "FS_MYSQL_CHARSET", "FS_MYSQL_COLLATE", "FS_LANG", "FS_TIMEZONE",
        "FS_DEBUG", "FS_INITIAL_USER", "FS_INITIAL_CODPAIS"}},
      {"mariadb-error.log", unirRuta(unirRuta(unirRuta(aplicacion_.raiz(), "datos"), "mariadb"), "error.log"),
       Trato::Cola, {}},
  };
}

Hecho Local::PermitirTablets() {
  // Calling an empty std::function would throw, so a missing opener becomes an ordinary error.
  if (!d_.cortafuegos) return Error("no se puede abrir el cortafuegos desde aquí");
  return d_.cortafuegos(PuertoWeb());
}

}  // namespace bv
