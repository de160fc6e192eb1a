// The machine identifier on Linux: systemd's, else D-Bus's (the same value on most systems),
// both written once at installation; the host name when neither can be read.
#include <unistd.h>

#include "base/disco.h"
#include "base/texto.h"
#include "cloud/nube.h"

namespace bv {
namespace {

std::string primeraLineaDe(const char* ruta) {
  auto texto = LeerArchivo(ruta);
  if (!texto) return {};
  return std::string(recortarEspacios(std::string_view(*texto).substr(0, texto->find('\n'))));
}

}  // namespace

std::string nombreEquipo() {
  char nombre[256] = {0};
  if (gethostname(nombre, sizeof nombre - 1) != 0) return {};
  return nombre;
}

std::string idMaquina() {
  for (const char* ruta : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    if (std::string id = primeraLineaDe(ruta); !id.empty()) return id;
  }
  return nombreEquipo();
}

}  // namespace bv
