// The backup wired to the one local POS: its lock-guarded settings, its piece line, the
// database server's dump tool and credentials, and the application's scripts.
#include "cloud/local_espejo.h"

#include "local_pos/local.h"
#include "local_pos/local_mariadb.h"

namespace bv {

Hecho subirCopia(Local& local, bool forzar) {
  DependenciasCopia d;
  d.raiz = local.raiz();
  d.app = local.app();
  Maria* maria = local.maria();
  if (maria != nullptr) {
    d.volcador = maria->bin("mariadb-dump");
    d.puertoBD = maria->Puerto;
  }
  d.credenciales = [maria]() -> Resultado<OpcionCredenciales> {
    if (maria == nullptr) return Error("la base de datos no está en marcha");
    auto c = maria->credenciales();
    if (!c) return c.error();
    std::shared_ptr<const Credenciales> vida = std::move(*c);
    return OpcionCredenciales{vida->Opcion(), vida};
  };
  d.leerCuenta = [&local] {
    const LocalCfg cfg = local.Cfg();
    return std::pair(cfg.Token, cfg.CopiaHash);
  };
  d.anotarSubida = [&local](const std::string& hash, const std::string& fecha) {
    local.CambiarCfg([&](LocalCfg& cfg) {
      cfg.CopiaHash = hash;
      cfg.CopiaFecha = fecha;
    });
    // The new hash lives in memory until the next save if this one fails.
    (void)local.guardar();
  };
  d.pieza = [&local](const std::string& texto) { local.pieza(kPiezaCopia, texto); };
  d.phpScript = [&local](const std::string& script, const std::string& entrada) {
    auto s = local.phpScript(script, entrada);
    return Corrida{std::move(s.texto), std::move(s.resultado)};
  };
  return subirCopia(d, forzar);
}

}  // namespace bv
