/*
 * Keeps a regular file open by descriptor and sends it to a socket inside the kernel. Abrir
 * records the size, the date and a nanosecond mark, and SigueIgual compares the same descriptor
 * with them later. EnviarSinEsperar sends memory, such as a head, and EnviarA the file's bytes;
 * both answer 0 when the socket is full, and the caller tries again. Reads and sends carry their
 * own offset, so the descriptor's position is neither used nor moved.
 */
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/sin_sigpipe_posix.h"
#include "http/archivo_envio.h"

namespace bv {
namespace {

// Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005. The cast comes before the
// product, so that it is done in 64 bits whatever the width of tv_sec.
std::int64_t marca(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

Resultado<ArchivoEnvio> ArchivoEnvio::Abrir(const std::string& ruta) {
  // O_CLOEXEC keeps the descriptor out of programs started by exec; O_NOCTTY stops a path that
  // names a terminal from becoming the controlling one.
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Error("abrir " + ruta + ": " + std::strerror(errno));
  struct stat st {};
  // Asked of the descriptor, not the path, so the facts belong to the file opened even if the name
  // changes hands meanwhile. A directory opens for reading without complaint and is turned away
  // here. No object owns fd yet, hence the close by hand.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error("abrir " + ruta + ": no es un archivo");
  }
  return ArchivoEnvio(fd, static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, marca(st));
}

// An open descriptor outlives its file's name: after the last name goes, fstat still succeeds,
// with a link count of 0. A failed fstat counts as changed too.
bool ArchivoEnvio::SigueIgual() const {
  struct stat st {};
  return ::fstat(static_cast<int>(h_), &st) == 0 && st.st_nlink > 0 &&
         static_cast<std::uint64_t>(st.st_size) == tamano_ && marca(st) == marca_;
}

ArchivoEnvio::~ArchivoEnvio() {
  // A negative h_ marks an object that was moved from and owns nothing.
  if (h_ >= 0) ::close(static_cast<int>(h_));
}

ArchivoEnvio::ArchivoEnvio(ArchivoEnvio&& otro) noexcept
    : h_(otro.h_), tamano_(otro.tamano_), modificado_(otro.modificado_), marca_(otro.marca_) {
  // Without this both objects would close the same number, which by the second close might belong
  // to another open file.
  otro.h_ = -1;
}

ArchivoEnvio& ArchivoEnvio::operator=(ArchivoEnvio&& otro) noexcept {
  // Assigning an object to itself would otherwise close its own descriptor and then mark it as
  // empty.
  if (this != &otro) {
    if (h_ >= 0) ::close(static_cast<int>(h_));
    h_ = otro.h_;
    tamano_ = otro.tamano_;
    modificado_ = otro.modificado_;
    marca_ = otro.marca_;
    otro.h_ = -1;
  }
  return *this;
}

Resultado<std::size_t> ArchivoEnvio::LeerEn(std::uint64_t desde, char* destino,
                                            std::size_t max) const {
  for (;;) {
    // May give fewer bytes than max, and gives 0 at the end of the file. A read cut short by a
    // signal before any byte came is simply repeated.
    const ssize_t n = ::pread(static_cast<int>(h_), destino, max, static_cast<off_t>(desde));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Error(std::string("leer: ") + std::strerror(errno));
  }
}

std::optional<Resultado<std::size_t>> ArchivoEnvio::EnviarA(std::intptr_t socket,
                                                            std::uint64_t desde,
                                                            std::size_t max) const {
  // sendfile advances this local copy, not the caller's offset: the caller must add the count
  // returned to its own before the next call.
  off_t desplazamiento = static_cast<off_t>(desde);
  // sendfile has no MSG_NOSIGNAL: a client gone mid-file must not kill the program.
  const SinSigpipe sinSigpipe;
  for (;;) {
    const ssize_t n =
        ::sendfile(static_cast<int>(socket), static_cast<int>(h_), &desplazamiento, max);
    // sendfile says "the socket is full" with EAGAIN and "the file has ended" with 0: a
    // caller that took the second for the first would wait for a writable socket for ever.
    if (n == 0 && max > 0)
      return Resultado<std::size_t>(Error("enviar: el archivo ha terminado antes de lo previsto"));
    // May be less than max. Zero gets here only when max was 0.
    if (n >= 0) return Resultado<std::size_t>(static_cast<std::size_t>(n));
    // sendfile takes no flag against waiting, so this case depends on the socket being
    // non-blocking.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Resultado<std::size_t>(std::size_t{0});
    if (errno != EINTR)
      return Resultado<std::size_t>(Error(std::string("enviar: ") + std::strerror(errno)));
  }
}

std::optional<Resultado<std::size_t>> ArchivoEnvio::EnviarSinEsperar(std::intptr_t socket,
                                                                     std::string_view a,
                                                                     std::string_view b,
                                                                     bool sigueArchivo) {
  // MSG_MORE holds the head back until sendfile's last piece, which pushes both together:
  // half the packets on a small asset, for the client as much as for us.
  const int banderas = MSG_NOSIGNAL | MSG_DONTWAIT | (sigueArchivo ? MSG_MORE : 0);
  // iovec wants a pointer to non-const, though sendmsg only reads through it.
  iovec partes[2] = {{const_cast<char*>(a.data()), a.size()},
                     {const_cast<char*>(b.data()), b.size()}};
  msghdr m{};
  m.msg_iov = partes;
  m.msg_iovlen = b.empty() ? 1 : 2;
  for (;;) {
    const ssize_t r = ::sendmsg(static_cast<int>(socket), &m, banderas);
    // The count runs over both parts: with 10 bytes in a and 5 in b, 12 means all of a and 2 of b,
    // and the caller must send the last 3.
    if (r >= 0) return Resultado<std::size_t>(static_cast<std::size_t>(r));
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Resultado<std::size_t>(std::size_t{0});
    if (errno != EINTR)
      return Resultado<std::size_t>(Error(std::string("enviar: ") + std::strerror(errno)));
  }
}

}  // namespace bv
