// The first-run page of the local POS and the account link behind it. Until the application
// is installed the front door answers every request with this page; a form posted from this
// computer (never from a tablet) signs in or creates the account with the cloud, stores the
// account token and brings the cloud data over or installs a fresh application. Any handler
// thread; the setup lock makes the link exclusive and is only ever tried, never waited for.
// Posts carry a form token of this program run and, when the browser sends one, an Origin of
// the front door itself, so that no other web page can link the shop to another account.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/cerrojo.h"
#include "base/resultado.h"
#include "http/servidor.h"

namespace bv {

class Ajustes;
class Aplicacion;
class Maria;
class Php;

// What the first-run page and the account link act on: the settings (the account token),
// the application (its folder and config.php), the package's PHP that runs its scripts and
// the database server (null while it does not run).
struct Vinculo {
  Ajustes& ajustes;
  const Aplicacion& app;
  const Php& php;
  Maria* maria = nullptr;
  // The POS's address by name on the shop's network ("" while it has none), which the
  // tablets' notice gives them for later.
  std::function<std::string()> nombreRed;
  // The status page's port (BV_PUERTO or the mode's own), which the page links to.
  int puertoEstado = 9181;
};

// Business types offered when creating an account, key → label.
const std::map<std::string, std::string>& tiposNegocio();

// Whether a client address ("ip:port", "[ip]:port" or a bare address) is a loopback one:
// 127.0.0.0/8 (also IPv4-mapped) or ::1.
bool esEsteOrdenador(std::string_view cliente);

// The form token of this program run (random, made at first use).
const std::string& fichaBienvenida();

// The posted fields the link uses.
using CamposBienvenida = std::map<std::string, std::string>;

// The account link for a posted form: the cloud request, the token stored (and saved; a
// failed save is ignored), then the data brought over ("/login"), "/" when the application
// got installed meanwhile, or a fresh installation ("/Tpv?entrar=CODE"). Errors are the
// text the page shows.
Resultado<std::string> vincular(const Vinculo& v, const std::string& modo,
                                const CamposBienvenida& campos);

// Answers one request of the front door with the page; a valid post from this computer to
// "/bienvenida" runs the link and is answered with a 303 to where it leads. Never fails.
void bienvenida(const Vinculo& v, Intercambio& x, Cerrojo& cerrojoInstalacion);

}  // namespace bv
