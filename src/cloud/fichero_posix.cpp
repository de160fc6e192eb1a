/*
 * Implements the block-wise file reader and writer on POSIX descriptors. Each object holds one
 * descriptor, with -1 meaning none, and moving, closing and destroying all keep to that mark so
 * that a descriptor is closed once. System failures come back as errors naming the action, the
 * path and the system's text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "cloud/fichero.h"
#include "base/error.h"

namespace bv {
namespace {

// The code arrives as a plain int, so building the message cannot disturb it even if errno changes
// meanwhile.
Error fallo(std::string_view que, const std::string& ruta, int codigo) {
  return Error(std::string(que) + " " + ruta + ": " + textoDelSistema(codigo));
}

// Leaves -1 behind, which makes a second call harmless; the result of close is dropped.
void cerrar(std::intptr_t& h) {
  if (h >= 0) ::close(static_cast<int>(h));
  h = -1;
}

}  // namespace

Resultado<FicheroLectura> FicheroLectura::Abrir(const std::string& ruta) {
  // O_NONBLOCK: opening a named pipe must not wait for a writer that never comes.
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fallo("abrir", ruta, errno);
  const int banderas = ::fcntl(fd, F_GETFL);
  // Once open, the descriptor goes back to blocking mode, so that reads wait for data instead of
  // failing with EAGAIN.
  if (banderas >= 0) ::fcntl(fd, F_SETFL, banderas & ~O_NONBLOCK);
  return FicheroLectura(fd, ruta);
}

FicheroLectura::FicheroLectura(FicheroLectura&& otro) noexcept
    : h_(std::exchange(otro.h_, -1)), ruta_(std::move(otro.ruta_)) {}

FicheroLectura& FicheroLectura::operator=(FicheroLectura&& otro) noexcept {
  // Without this test a self-move would close the very descriptor it is about to keep.
  if (this != &otro) {
    cerrar(h_);
    h_ = std::exchange(otro.h_, -1);
    ruta_ = std::move(otro.ruta_);
  }
  return *this;
}

FicheroLectura::~FicheroLectura() { cerrar(h_); }

Resultado<DatosFichero> FicheroLectura::Datos() const {
  struct stat st {};
  if (::fstat(static_cast<int>(h_), &st) != 0) return fallo("consultar", ruta_, errno);
  DatosFichero d;
  d.regular = S_ISREG(st.st_mode);
  d.tam = static_cast<std::uint64_t>(st.st_size);
  d.segundos = st.st_mtim.tv_sec;
  d.nanos = st.st_mtim.tv_nsec;
  return d;
}

// May return fewer bytes than asked before the end of the file, so callers must go on until they
// get 0. A read interrupted by a signal is repeated.
Resultado<size_t> FicheroLectura::Leer(void* destino, size_t n) {
  for (;;) {
    const ssize_t r = ::read(static_cast<int>(h_), destino, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return fallo("leer", ruta_, errno);
  }
}

Hecho FicheroLectura::Rebobinar() {
  if (::lseek(static_cast<int>(h_), 0, SEEK_SET) != 0) return fallo("leer", ruta_, errno);
  return {};
}

Resultado<FicheroEscritura> FicheroEscritura::Crear(const std::string& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return fallo("crear", ruta, errno);
  // An older file keeps its wider bits through O_CREAT; these files hold private data.
  if (::fchmod(fd, 0600) != 0) {
    // Saved first because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    return fallo("crear", ruta, e);
  }
  return FicheroEscritura(fd, ruta);
}

FicheroEscritura::FicheroEscritura(FicheroEscritura&& otro) noexcept
    : h_(std::exchange(otro.h_, -1)), ruta_(std::move(otro.ruta_)) {}

FicheroEscritura& FicheroEscritura::operator=(FicheroEscritura&& otro) noexcept {
  if (this != &otro) {
    cerrar(h_);
    h_ = std::exchange(otro.h_, -1);
    ruta_ = std::move(otro.ruta_);
  }
  return *this;
}

FicheroEscritura::~FicheroEscritura() { cerrar(h_); }

Hecho FicheroEscritura::Escribir(const void* datos, size_t n) {
  if (h_ < 0) return Error("escribir " + ruta_ + ": el archivo ya está cerrado");
  const auto* p = static_cast<const char*>(datos);
  while (n > 0) {
    const ssize_t w = ::write(static_cast<int>(h_), p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fallo("escribir", ruta_, errno);
    }
    // write may take only part of the block: if 4 of 10 bytes are accepted, p moves on 4 and the
    // loop sends the other 6.
    p += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

Hecho FicheroEscritura::Cerrar() {
  if (h_ < 0) return {};
  // The descriptor is given up before closing, even if close then fails: the destructor must not
  // close the same number again, as it may by then belong to another file.
  const int fd = static_cast<int>(std::exchange(h_, -1));
  if (::close(fd) != 0) return fallo("escribir", ruta_, errno);
  return {};
}

}  // namespace bv
