/*
 * Turns the parts of the local POS into the functions and paths that the backup asks for, then
 * runs it through the other subirCopia overload. The functions hold references to the parts
 * themselves, not to p, so the parts must outlive the backup.
 */
#include "shell/copia_local.h"

#include "backup/copia.h"
#include "local_pos/ajustes.h"
#include "local_pos/aplicacion.h"
#include "local_pos/mariadb.h"
#include "local_pos/php.h"
#include "local_pos/piezas.h"

namespace bv {

Hecho subirCopia(const PartesCopia& p, bool forzar) {
  DependenciasCopia d;
  d.raiz = p.app.raiz();
  d.app = p.app.app();
  Maria* maria = p.maria;
  // With no server the tool and port keep their defaults, and asking for credentials returns an
  // error.
  if (maria != nullptr) {
    d.volcador = maria->bin("mariadb-dump");
    d.puertoBD = maria->Puerto;
  }
  d.credenciales = [maria]() -> Resultado<OpcionCredenciales> {
    if (maria == nullptr) return Error("la base de datos no está en marcha");
    auto c = maria->NuevasCredenciales();
    if (!c) return c.error();
    // Shared ownership travels with the option, so the credentials live as long as whoever uses
    // it.
    std::shared_ptr<const Credenciales> vida = std::move(*c);
    return OpcionCredenciales{vida->Opcion(), vida};
  };
  Ajustes& ajustes = p.ajustes;
  d.leerCuenta = [&ajustes] {
    // One snapshot, so token and hash belong together.
    const LocalCfg cfg = ajustes.Cfg();
    return std::pair(cfg.Token, cfg.CopiaHash);
  };
  d.anotarSubida = [&ajustes](const std::string& hash, const std::string& fecha) {
    ajustes.CambiarCfg([&](LocalCfg& cfg) {
      cfg.CopiaHash = hash;
      cfg.CopiaFecha = fecha;
    });
    // The new hash lives in memory until the next save if this one fails.
    (void)ajustes.Guardar();
  };
  // The backup only tells its successes: a failure comes back to the periodic task.
  d.pieza = [&piezas = p.piezas](const std::string& texto) {
    piezas.Pieza(kPiezaCopia, texto, EstadoPieza::Listo);
  };
  d.phpScript = [&php = p.php](const std::string& script, const std::string& entrada) {
    auto s = php.Script(script, entrada);
    return Corrida{std::move(s.texto), std::move(s.resultado)};
  };
  d.afluencia = p.afluencia;
  return subirCopia(d, forzar);
}

}  // namespace bv
