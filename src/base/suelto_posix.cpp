#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "base/entorno.h"
#include "base/suelto.h"

namespace bv {
namespace {

// Only async-signal-safe calls between fork and exec: the parent may have other threads.
// The program gets the null device as its standard streams and no other descriptor of
// ours, even one some library opened without close-on-exec: a browser that outlives us
// must not hold our listening port. `aviso` (close-on-exec) reports a failed exec.
[[noreturn]] void nieto(const char* programa, char* const argv[], int aviso, int maxDescriptores) {
  const int nulo = ::open("/dev/null", O_RDWR);
  if (nulo >= 0) {
    ::dup2(nulo, 0);
    ::dup2(nulo, 1);
    ::dup2(nulo, 2);
  }
  if (aviso != 3) {
    ::dup2(aviso, 3);
    aviso = 3;
  }
  ::fcntl(aviso, F_SETFD, FD_CLOEXEC);
  if (::close_range(4, ~0U, 0) != 0) {
    for (int fd = 4; fd < maxDescriptores; ++fd) ::close(fd);
  }
  ::execv(programa, argv);
  const int e = errno;
  (void)!::write(aviso, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

std::string buscarPrograma(const std::string& nombre) {
  const auto ejecutable = [](const std::string& r) {
    struct stat st {};
    return ::stat(r.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(r.c_str(), X_OK) == 0;
  };
  if (nombre.empty()) return {};
  if (nombre.find('/') != std::string::npos) return ejecutable(nombre) ? nombre : std::string();
  const std::string camino = variable("PATH");
  size_t inicio = 0;
  while (inicio <= camino.size()) {
    size_t fin = camino.find(':', inicio);
    if (fin == std::string::npos) fin = camino.size();
    std::string carpeta = camino.substr(inicio, fin - inicio);
    if (carpeta.empty()) carpeta = ".";
    const std::string candidato = carpeta + "/" + nombre;
    if (ejecutable(candidato)) return candidato;
    inicio = fin + 1;
  }
  return {};
}

namespace {

// Starts the program in a session of its own. Adoptado: through a middle child that leaves
// at once, so that init adopts the program and it never becomes our zombie; the result is
// then 0. Otherwise the program is our own child, and the result its number.
Resultado<pid_t> arrancar(const std::string& programa, const std::vector<std::string>& args,
                          bool adoptado) {
  const std::string ruta = buscarPrograma(programa);
  if (ruta.empty()) return Error("no se encuentra el programa " + programa);
  // Everything the children need is prepared before fork.
  std::vector<std::string> textos;
  textos.reserve(args.size() + 1);
  textos.push_back(ruta);
  textos.insert(textos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& t : textos) argv.push_back(t.data());
  argv.push_back(nullptr);

  const long limite = ::sysconf(_SC_OPEN_MAX);
  const int maxDescriptores = limite > 0 && limite < 1 << 20 ? static_cast<int>(limite) : 1 << 16;
  int aviso[2];
  if (::pipe2(aviso, O_CLOEXEC) != 0) {
    return Error("no se puede lanzar " + programa + ": " + std::generic_category().message(errno));
  }
  const pid_t hijo = ::fork();
  if (hijo < 0) {
    const int e = errno;
    ::close(aviso[0]);
    ::close(aviso[1]);
    return Error("no se puede lanzar " + programa + ": " + std::generic_category().message(e));
  }
  if (hijo == 0) {
    ::setsid();
    if (!adoptado) nieto(ruta.c_str(), argv.data(), aviso[1], maxDescriptores);
    const pid_t n = ::fork();
    if (n == 0) nieto(ruta.c_str(), argv.data(), aviso[1], maxDescriptores);
    int e = n < 0 ? errno : 0;
    if (n < 0) (void)!::write(aviso[1], &e, sizeof e);
    ::_exit(0);
  }
  ::close(aviso[1]);
  int estado = 0;
  if (adoptado) {
    while (::waitpid(hijo, &estado, 0) < 0 && errno == EINTR) {
    }
  }
  int e = 0;
  ssize_t n;
  while ((n = ::read(aviso[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(aviso[0]);
  if (n == static_cast<ssize_t>(sizeof e)) {
    if (!adoptado) {
      while (::waitpid(hijo, &estado, 0) < 0 && errno == EINTR) {
      }
    }
    return Error("no se puede lanzar " + programa + ": " + std::generic_category().message(e));
  }
  return adoptado ? 0 : hijo;
}

// Started with one fork only, so that it stays our child while we watch it: its end is
// seen by waitpid, and its number cannot go to another process before we reap it.
class SueltoPosix final : public Suelto {
 public:
  explicit SueltoPosix(pid_t pid) : pid_(pid) {}
  bool Vive() override {
    if (estado_ >= 0) return false;
    int st = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &st, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return true;
    estado_ = r == pid_ && WIFEXITED(st)     ? WEXITSTATUS(st)
              : r == pid_ && WIFSIGNALED(st) ? 128 + WTERMSIG(st)
                                             : 255;
    return false;
  }
  int Estado() const override { return estado_; }
  void PedirParada() override {
    if (estado_ < 0) ::kill(pid_, SIGTERM);
  }
  void Matar() override {
    if (estado_ < 0) ::kill(pid_, SIGKILL);
  }

 private:
  const pid_t pid_;
  int estado_ = -1;
};

}  // namespace

Hecho lanzarSuelto(const std::string& programa, const std::vector<std::string>& args) {
  auto r = arrancar(programa, args, true);
  if (!r) return r.error();
  return {};
}

Resultado<std::unique_ptr<Suelto>> lanzarVigilado(const std::string& programa,
                                                  const std::vector<std::string>& args) {
  auto pid = arrancar(programa, args, false);
  if (!pid) return pid.error();
  return std::unique_ptr<Suelto>(std::make_unique<SueltoPosix>(*pid));
}

}  // namespace bv
