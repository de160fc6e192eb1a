// Linux: the firewall tool that is present (ufw, else firewalld's firewall-cmd), run through
// pkexec, which asks for the administrator's consent. pkexec waits for the command, so here
// success means the rule was added, not only that the command started.
#include <string>

#include "base/proceso.h"
#include "base/suelto.h"
#include "shell/cortafuegos.h"

namespace bv {
namespace {

// Where the firewall tools live when /usr/sbin is not on the user's PATH.
std::string herramienta(const std::string& nombre) {
  std::string r = buscarPrograma(nombre);
  if (r.empty()) r = buscarPrograma("/usr/sbin/" + nombre);
  return r;
}

Hecho elevado(const std::vector<std::string>& orden) {
  const auto r = ejecutarYEsperar("pkexec", orden);
  if (!r) return r.error();
  if (*r == 126 || *r == 127) return Error("no se ha dado permiso de administrador");
  if (*r != 0) return Error("el cortafuegos respondió con el código " + std::to_string(*r));
  return {};
}

}  // namespace

Hecho PermitirTablets(int puerto) {
  if (buscarPrograma("pkexec").empty()) {
    return Error("no se puede pedir permiso de administrador (falta pkexec)");
  }
  const std::string regla = std::to_string(puerto) + "/tcp";
  if (const std::string ufw = herramienta("ufw"); !ufw.empty()) {
    return elevado({ufw, "allow", regla, "comment", "Brevanto TPV"});
  }
  if (const std::string fw = herramienta("firewall-cmd"); !fw.empty()) {
    // The permanent rule survives a restart; the second call applies it now.
    if (auto r = elevado({fw, "--permanent", "--add-port=" + regla}); !r) return r;
    return elevado({fw, "--add-port=" + regla});
  }
  return Error("este ordenador no tiene un cortafuegos que Brevanto sepa abrir (ufw o firewall-cmd)");
}

}  // namespace bv
