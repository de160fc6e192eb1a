/*
 * Replaces a file in one step: it creates a temporary file beside the target, sets its
 * permissions, fills it, flushes it to disk and renames it over the target. Until the rename the
 * old file is untouched, and a failure on the way removes the temporary one.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "base/archivos.h"
#include "base/error.h"

namespace bv {
namespace {

Error fallo(std::string_view que, const std::string& ruta, int codigo) {
  return Error(std::string(que) + " " + ruta + ": " + textoDelSistema(codigo));
}

}  // namespace

Hecho escribirArchivoAtomico(const std::string& ruta, std::string_view datos, unsigned permisos) {
  static std::atomic<unsigned> contador{0};
  // Unique per process and call, so concurrent writers never share a temporary file.
  const std::string temporal =
      ruta + ".nuevo-" + std::to_string(::getpid()) + "-" + std::to_string(contador++);
  // The mode given to open is cut by the umask, so the file starts private and fchmod sets the
  // exact bits before any data goes in.
  const int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fallo("crear", temporal, errno);
  // The caller passes errno as an argument, so it is saved before close and unlink can change it.
  const auto abandonar = [&](int codigo, std::string_view que) {
    ::close(fd);
    ::unlink(temporal.c_str());
    return fallo(que, ruta, codigo);
  };
  if (::fchmod(fd, static_cast<mode_t>(permisos)) != 0) return abandonar(errno, "permisos de");
  while (!datos.empty()) {
    const ssize_t n = ::write(fd, datos.data(), datos.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandonar(errno, "escribir");
    }
    datos.remove_prefix(static_cast<size_t>(n));
  }
  // The flush must come before the rename: otherwise a power cut could leave the target's name on
  // a file without its data.
  if (::fsync(fd) != 0) return abandonar(errno, "escribir");
  // From here on the descriptor is gone, so failures only unlink; `abandonar` would close it a
  // second time.
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(temporal.c_str());
    return fallo("escribir", ruta, e);
  }
  if (::rename(temporal.c_str(), ruta.c_str()) != 0) {
    const int e = errno;
    ::unlink(temporal.c_str());
    return fallo("escribir", ruta, e);
  }
  return {};
}

}  // namespace bv
