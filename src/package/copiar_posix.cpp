/*
 * Copies one file with plain POSIX calls in 64 KiB blocks. Once both descriptors are open, r keeps
 * the first failure while control goes on to close them both.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "package/copiar.h"
#include "base/error.h"

namespace bv {
namespace {

Error fallo(std::string_view que, const std::string& ruta, int codigo) {
  return Error(std::string(que) + " " + ruta + ": " + textoDelSistema(codigo));
}

}  // namespace

Hecho copiarArchivo(const std::string& origen, const std::string& destino, unsigned permisos) {
  const int de = ::open(origen.c_str(), O_RDONLY | O_CLOEXEC);
  if (de < 0) return fallo("abrir", origen, errno);
  const int a = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                       static_cast<mode_t>((permisos & 0777) | 0200));
  if (a < 0) {
    // Kept because close may change errno.
    const int e = errno;
    ::close(de);
    return fallo("crear", destino, e);
  }
  std::vector<char> bloque(1 << 16);
  Hecho r;
  for (;;) {
    const ssize_t n = ::read(de, bloque.data(), bloque.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      r = fallo("leer", origen, errno);
      break;
    }
    // A write may be partial: with n 65536 and 40000 taken, the next one starts at 40000 and sends
    // 25536.
    for (ssize_t hecho = 0; hecho < n;) {
      const ssize_t w = ::write(a, bloque.data() + hecho, static_cast<size_t>(n - hecho));
      if (w < 0) {
        if (errno == EINTR) continue;
        r = fallo("escribir", destino, errno);
        break;
      }
      hecho += w;
    }
    // The break after a failed write leaves only the inner loop; this one ends the copy.
    if (!r) break;
  }
  // A failed close counts only if nothing failed before, so the first cause is the one returned.
  if (::close(a) != 0 && r) r = fallo("escribir", destino, errno);
  ::close(de);
  return r;
}

}  // namespace bv
