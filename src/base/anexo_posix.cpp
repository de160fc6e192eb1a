#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/anexo.h"
#include "base/error.h"

namespace bv {
namespace {

Error errorDeSistema(std::string_view operacion, const std::string& ruta, int codigo) {
  return Error(std::string(operacion) + " " + ruta + ": " + textoDelSistema(codigo));
}

}  // namespace

Resultado<Anexo> Anexo::Abrir(const std::string& ruta, unsigned permisos) {
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, permisos);
  if (fd < 0) return errorDeSistema("abrir", ruta, errno);
  return Anexo(fd, true, ruta);
}

Anexo Anexo::ErrorEstandar() { return Anexo(STDERR_FILENO, false, "stderr"); }

void Anexo::cerrar() {
  if (propio_) ::close(static_cast<int>(h_));
  propio_ = false;
}

Hecho Anexo::Escribir(std::string_view datos) {
  // A regular file takes the whole buffer in one call; the loop only matters for pipes and
  // for a write cut short by a signal or a full disk.
  while (!datos.empty()) {
    const ssize_t n = ::write(static_cast<int>(h_), datos.data(), datos.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errorDeSistema("escribir", ruta_, errno);
    }
    datos.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace bv
