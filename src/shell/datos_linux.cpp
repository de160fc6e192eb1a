// The freedesktop (XDG) folders stand in for the Windows known folders.
#include <pwd.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "base/disco.h"
#include "base/entorno.h"
#include "base/rutas.h"
#include "shell/datos.h"

namespace bv {
namespace {

std::string casa() {
  std::string h = variable("HOME");
  if (!h.empty()) return h;
  struct passwd pw {};
  struct passwd* r = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &r) == 0 && r != nullptr && r->pw_dir) {
    return r->pw_dir;
  }
  return {};
}

// An XDG base variable counts only when it holds an absolute path.
std::string baseXdg(const char* nombre, std::string_view defecto) {
  std::string v = variable(nombre);
  if (!v.empty() && v.front() == '/') return v;
  const std::string h = casa();
  return h.empty() ? std::string() : unirRuta(h, defecto);
}

// The desktop folder as xdg-user-dir reports it: XDG_DESKTOP_DIR from user-dirs.dirs, where
// the value is "$HOME/..." or an absolute path.
std::string escritorio() {
  const std::string h = casa();
  const std::string config = baseXdg("XDG_CONFIG_HOME", ".config");
  if (!config.empty()) {
    auto texto = LeerArchivo(unirRuta(config, "user-dirs.dirs"));
    std::istringstream f(texto ? *texto : std::string());
    std::string linea;
    const std::string clave = "XDG_DESKTOP_DIR=";
    while (std::getline(f, linea)) {
      if (linea.rfind(clave, 0) != 0) continue;
      std::string v = linea.substr(clave.size());
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (v.rfind("$HOME", 0) == 0) v = h + v.substr(5);
      if (!v.empty() && v.front() == '/') {
        while (v.size() > 1 && v.back() == '/') v.pop_back();
        return v;
      }
    }
  }
  return h.empty() ? std::string() : unirRuta(h, "Desktop");
}

}  // namespace

namespace detalle {
std::string aplicacionesLocales() { return baseXdg("XDG_DATA_HOME", ".local/share"); }
}  // namespace detalle

Resultado<std::string> carpetaConocida(Conocida cual) {
  std::string r = cual == Conocida::Inicio ? baseXdg("XDG_CONFIG_HOME", ".config") : escritorio();
  if (r.empty()) return Error("no se encuentra la carpeta personal del usuario");
  if (cual == Conocida::Inicio) r = unirRuta(r, "autostart");
  return r;
}

}  // namespace bv
