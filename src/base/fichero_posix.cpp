/*
 * Works directly on POSIX descriptors: the opening functions obtain one with close-on-exec already
 * set and wrap it as owned, and the other methods act on it. System failures are turned into
 * errors by one function, which ties a missing path to its sentinel. The handle and the ownership
 * flag are cleared together, so an owned descriptor is closed once and a borrowed one is merely
 * let go.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/error.h"
#include "base/fichero.h"

namespace bv {
namespace {

int fd(std::intptr_t h) { return static_cast<int>(h); }

}  // namespace

Error ErrorDeArchivo(std::string_view que, const std::string& ruta, unsigned long codigo) {
  const int c = static_cast<int>(codigo);
  std::string mensaje = std::string(que) + " " + ruta + ": " + textoDelSistema(c);
  // ENOTDIR means that a parent in the path is not a folder: with "a" an ordinary file, "a/b"
  // counts as missing too.
  if (c == ENOENT || c == ENOTDIR) return Error(std::move(mensaje), NoExiste());
  return Error(std::move(mensaje));
}

Resultado<Fichero> Fichero::Abrir(const std::string& ruta) {
  // O_NONBLOCK: opening a named pipe must not wait for a writer that never comes.
  const int d = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (d < 0) return ErrorDeArchivo("abrir", ruta, errno);
  // Non-blocking mode was for the open alone. Left on, a read from a pipe whose writer is still
  // silent would fail with EAGAIN instead of waiting.
  const int banderas = ::fcntl(d, F_GETFL);
  if (banderas >= 0) ::fcntl(d, F_SETFL, banderas & ~O_NONBLOCK);
  return Fichero(d, true, ruta);
}

Resultado<Fichero> Fichero::Crear(const std::string& ruta, unsigned permisos) {
  // The mode counts only when the file is created; one that is merely truncated keeps its old
  // bits, which FijarPermisos can then change.
  const int d = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY,
                       static_cast<mode_t>(permisos & 07777));
  if (d < 0) return ErrorDeArchivo("crear", ruta, errno);
  return Fichero(d, true, ruta);
}

Resultado<Fichero> Fichero::Anexar(const std::string& ruta, unsigned permisos) {
  // With O_APPEND the system moves to the end as part of each write, so data added meanwhile by
  // another process is not overwritten.
  const int d = ::open(ruta.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY,
                       static_cast<mode_t>(permisos & 07777));
  if (d < 0) return ErrorDeArchivo("abrir", ruta, errno);
  return Fichero(d, true, ruta);
}

Hecho Fichero::Renombrar(const std::string& de, const std::string& a) {
  if (::rename(de.c_str(), a.c_str()) != 0) return ErrorDeArchivo("mover " + de + " a", a, errno);
  return {};
}

Hecho Fichero::SincronizarCarpeta(const std::string& carpeta) {
  const int d = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return ErrorDeArchivo("abrir", carpeta, errno);
  const int r = ::fsync(d);
  // Saved before close, which may overwrite errno.
  const int e = errno;
  ::close(d);
  // EINVAL: a file system that cannot sync a folder keeps its names durable by itself.
  if (r != 0 && e != EINVAL) return ErrorDeArchivo("escribir", carpeta, e);
  return {};
}

Resultado<bool> Fichero::CrearCarpeta(const std::string& ruta, unsigned permisos) {
  if (::mkdir(ruta.c_str(), static_cast<mode_t>(permisos & 07777)) == 0) return true;
  // False says only that the name is taken, possibly by something other than a folder.
  if (errno == EEXIST) return false;
  return ErrorDeArchivo("crear", ruta, errno);
}

Fichero Fichero::ErrorEstandar() { return Fichero(STDERR_FILENO, false, "stderr"); }

void Fichero::cerrar() {
  if (propio_) ::close(fd(h_));
  propio_ = false;
  h_ = kNinguno;
}

Resultado<size_t> Fichero::Leer(void* destino, size_t n) {
  for (;;) {
    const ssize_t r = ::read(fd(h_), destino, n);
    // May be fewer than n, so a caller that needs them all must call again until it gets 0.
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return ErrorDeArchivo("leer", ruta_, errno);
  }
}

Resultado<size_t> Fichero::LeerEn(void* destino, size_t n, std::uint64_t desde) {
  for (;;) {
    const ssize_t r = ::pread(fd(h_), destino, n, static_cast<off_t>(desde));
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return ErrorDeArchivo("leer", ruta_, errno);
  }
}

Hecho Fichero::Rebobinar() {
  // lseek returns the resulting offset, so success is exactly 0; a pipe cannot seek and ends in
  // the error.
  if (::lseek(fd(h_), 0, SEEK_SET) != 0) return ErrorDeArchivo("leer", ruta_, errno);
  return {};
}

Hecho Fichero::Escribir(std::string_view datos) {
  // Tested ahead of the loop, so that even empty text is refused on a closed file.
  if (!Abierto()) return Error("escribir " + ruta_ + ": el archivo ya está cerrado");
  // A regular file takes the whole buffer in one call; the loop only matters for pipes and
  // for a write cut short by a signal or a full disk.
  while (!datos.empty()) {
    const ssize_t n = ::write(fd(h_), datos.data(), datos.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorDeArchivo("escribir", ruta_, errno);
    }
    // If 4 of 10 bytes were taken, the next turn offers the other 6. An error after that leaves
    // the first 4 written.
    datos.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Hecho Fichero::FijarPermisos(unsigned permisos) {
  // Unlike the mode given to open, fchmod is not filtered by the umask.
  if (::fchmod(fd(h_), static_cast<mode_t>(permisos & 07777)) != 0) {
    return ErrorDeArchivo("permisos de", ruta_, errno);
  }
  return {};
}

Hecho Fichero::Sincronizar() {
  if (::fsync(fd(h_)) != 0) return ErrorDeArchivo("escribir", ruta_, errno);
  return {};
}

Hecho Fichero::Cerrar() {
  // Both fields are cleared before the result is known, so no later call can close a number the
  // system may have given to another file.
  const int d = fd(std::exchange(h_, kNinguno));
  if (!std::exchange(propio_, false)) return {};
  // Linux closes the descriptor even when close fails: never retried.
  if (::close(d) != 0) return ErrorDeArchivo("escribir", ruta_, errno);
  return {};
}

Resultado<DatosFichero> Fichero::Datos() const {
  struct stat st {};
  // Asks the descriptor, not the path, so the answer is about the open file even after a rename.
  if (::fstat(fd(h_), &st) != 0) return ErrorDeArchivo("consultar", ruta_, errno);
  DatosFichero d;
  d.regular = S_ISREG(st.st_mode);
  d.tam = static_cast<std::uint64_t>(st.st_size);
  d.segundos = st.st_mtim.tv_sec;
  d.nanos = st.st_mtim.tv_nsec;
  return d;
}

}  // namespace bv
