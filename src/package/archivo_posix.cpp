/*
 * Reads and writes files through POSIX descriptors kept in h_, with -1 for an object that owns
 * nothing. Abrir and Crear make the owning objects, a move passes the descriptor on and empties
 * the source, and the destructor closes what is left. Failures become an Error with the operation,
 * the path and the system's text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "package/archivo.h"
#include "base/error.h"

namespace bv {
namespace {

constexpr std::intptr_t kNinguno = -1;

Error fallo(std::string_view que, const std::string& ruta, int codigo) {
  return Error(std::string(que) + " " + ruta + ": " + textoDelSistema(codigo));
}

}  // namespace

Resultado<Lectura> Lectura::Abrir(const std::string& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fallo("abrir", ruta, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Kept before close, which may set errno itself.
    const int e = errno;
    ::close(fd);
    return fallo("abrir", ruta, e);
  }
  // open accepts a folder for reading, so the type is checked here; anything that is not a regular
  // file is reported as EISDIR.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fallo("abrir", ruta, EISDIR);
  }
  return Lectura(fd, static_cast<std::uint64_t>(st.st_size), ruta);
}

Lectura::Lectura(Lectura&& otro) noexcept
    : h_(otro.h_), tamano_(otro.tamano_), ruta_(std::move(otro.ruta_)) {
  otro.h_ = kNinguno;
}

Lectura& Lectura::operator=(Lectura&& otro) noexcept {
  if (this != &otro) {
    cerrar();
    h_ = otro.h_;
    tamano_ = otro.tamano_;
    ruta_ = std::move(otro.ruta_);
    otro.h_ = kNinguno;
  }
  return *this;
}

Lectura::~Lectura() { cerrar(); }

void Lectura::cerrar() {
  if (h_ != kNinguno) ::close(static_cast<int>(h_));
  h_ = kNinguno;
}

Resultado<size_t> Lectura::Leer(void* destino, size_t n, std::uint64_t desde) {
  for (;;) {
    // pread takes the offset itself, so calls do not depend on a file position. It may return
    // fewer than n bytes; a signal only repeats the call.
    const ssize_t r = ::pread(static_cast<int>(h_), destino, n, static_cast<off_t>(desde));
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) return fallo("leer", ruta_, errno);
  }
}

Resultado<Escritura> Escritura::Crear(const std::string& ruta, unsigned permisos) {
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        static_cast<mode_t>(permisos & 07777));
  if (fd < 0) return fallo("crear", ruta, errno);
  return Escritura(fd, ruta);
}

Escritura::Escritura(Escritura&& otro) noexcept : h_(otro.h_), ruta_(std::move(otro.ruta_)) {
  otro.h_ = kNinguno;
}

Escritura& Escritura::operator=(Escritura&& otro) noexcept {
  if (this != &otro) {
    if (h_ != kNinguno) ::close(static_cast<int>(h_));
    h_ = otro.h_;
    ruta_ = std::move(otro.ruta_);
    otro.h_ = kNinguno;
  }
  return *this;
}

Escritura::~Escritura() {
  if (h_ != kNinguno) ::close(static_cast<int>(h_));
}

Hecho Escritura::Escribir(std::string_view datos) {
  while (!datos.empty()) {
    const ssize_t w = ::write(static_cast<int>(h_), datos.data(), datos.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return fallo("escribir", ruta_, errno);
    }
    // write may take only part: of 10 bytes with 4 taken, the next turn sends the remaining 6.
    datos.remove_prefix(static_cast<size_t>(w));
  }
  return {};
}

Hecho Escritura::Cerrar() {
  const int fd = static_cast<int>(h_);
  // Forgotten before closing, even if close fails: the destructor must not close a number the
  // system may have given to another file.
  h_ = kNinguno;
  if (::close(fd) != 0) return fallo("escribir", ruta_, errno);
  return {};
}

}  // namespace bv
