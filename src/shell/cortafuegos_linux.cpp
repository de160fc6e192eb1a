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

// Without administrator rights the owner can do nothing here; whoever helps them with the
// computer can, given the command for this computer's firewall.
Error aMano(const std::string& motivo, const std::string& manual) {
  return Error(motivo + ". Quien te ayude con el ordenador puede abrir el puerto con: " + manual);
}

// `manual`: the same rule as a command a person types, for when consent is not given.
Hecho elevado(const std::vector<std::string>& orden, const std::string& manual) {
  const auto r = ejecutarYEsperar("pkexec", orden);
  if (!r) return r.error();
  if (*r == 126 || *r == 127) return aMano("no se ha dado permiso de administrador", manual);
  if (*r != 0) return Error("el cortafuegos respondió con el código " + std::to_string(*r));
  return {};
}

}  // namespace

Hecho PermitirTablets(int puerto) {
  const std::string regla = std::to_string(puerto) + "/tcp";
  const std::string ufw = herramienta("ufw");
  const std::string fw = ufw.empty() ? herramienta("firewall-cmd") : std::string();
  if (ufw.empty() && fw.empty()) {
    // Said in the owner's words: the tools' names mean nothing to them, the port means
    // something to whoever helps them.
    return Error(
        "no se encuentra en este ordenador un cortafuegos que Brevanto sepa abrir. Si las tablets "
        "siguen "
        "sin entrar, quien te ayude con el ordenador debe dejar entrar las conexiones al puerto " +
        std::to_string(puerto) + " (TCP)");
  }
  const std::string manual = !ufw.empty() ? "sudo ufw allow " + regla
                                          : "sudo firewall-cmd --permanent --add-port=" + regla +
                                                " && sudo firewall-cmd --reload";
  if (buscarPrograma("pkexec").empty()) {
    return aMano("este ordenador no sabe pedir permiso de administrador", manual);
  }
  if (!ufw.empty()) return elevado({ufw, "allow", regla, "comment", "Brevanto TPV"}, manual);
  // The permanent rule survives a restart; the second call applies it now.
  if (auto r = elevado({fw, "--permanent", "--add-port=" + regla}, manual); !r) return r;
  return elevado({fw, "--add-port=" + regla}, manual);
}

}  // namespace bv
