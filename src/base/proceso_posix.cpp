// posix_spawn rather than fork: nothing of ours runs in the child between the two (the
// parent has other threads), and glibc reports a failed exec back as the spawn's error.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/prioridad.h"
#include "base/proceso.h"
#include "base/sin_sigpipe_posix.h"

extern char** environ;

namespace bv {
namespace {

std::string mensajeSistema(int e) { return std::generic_category().message(e); }

void cerrar(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Descriptors of the parent's side that must not outlive a failed start.
struct Descriptores {
  int entradaHijo = -1, entradaNuestra = -1;
  int salidaHijo = -1, salidaNuestra = -1;
  int datosHijo = -1, datosNuestra = -1;
  ~Descriptores() {
    for (int* fd :
         {&entradaHijo, &entradaNuestra, &salidaHijo, &salidaNuestra, &datosHijo, &datosNuestra}) {
      cerrar(*fd);
    }
  }
};

class Acciones {
 public:
  Acciones() { ::posix_spawn_file_actions_init(&a_); }
  ~Acciones() { ::posix_spawn_file_actions_destroy(&a_); }
  posix_spawn_file_actions_t* operator&() { return &a_; }

 private:
  posix_spawn_file_actions_t a_;
};

class Atributos {
 public:
  Atributos() { ::posix_spawnattr_init(&a_); }
  ~Atributos() { ::posix_spawnattr_destroy(&a_); }
  posix_spawnattr_t* operator&() { return &a_; }

 private:
  posix_spawnattr_t a_;
};

std::vector<char*> punteros(std::vector<std::string>& textos) {
  std::vector<char*> r;
  r.reserve(textos.size() + 1);
  for (auto& t : textos) r.push_back(t.data());
  r.push_back(nullptr);
  return r;
}

}  // namespace

struct Proceso::Plataforma {
  pid_t pid = -1;
  int entrada = -1;  // our end of the child's standard input (Entrada::Texto)
  int salida = -1;   // our end of the captured stream
  int datos = -1;    // our end of the child's standard output (Salida::Entregada)
  // The child's /proc/<pid>/stat, opened by the first `Terminando` and read again by each
  // (proceso_mu_): it names this child even once its number is free for another.
  int estado = -1;
  bool arrastrarArbol = false;
  std::string textoEntrada;
  std::function<Hecho(std::string_view)> entregar;
  ~Plataforma() {
    cerrar(entrada);
    cerrar(salida);
    cerrar(datos);
    cerrar(estado);
  }
};

Proceso::Proceso(std::unique_ptr<Plataforma> p) : p_(std::move(p)) {}

Resultado<std::unique_ptr<Proceso>> Proceso::Lanzar(const Orden& orden) {
  auto hallada = detalle::rutaDelPrograma(orden.programa, "/");
  if (!hallada) return hallada.error();
  const std::string ruta = std::move(*hallada);
  const auto fallo = [&](int e) {
    return Error("no se puede ejecutar " + orden.programa + ": " + mensajeSistema(e));
  };

  Descriptores d;
  Acciones acciones;
  switch (orden.entrada) {
    case Entrada::Nula:
      ::posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
      break;
    case Entrada::Texto: {
      int tubo[2];
      if (::pipe2(tubo, O_CLOEXEC) != 0) return fallo(errno);
      d.entradaHijo = tubo[0];
      d.entradaNuestra = tubo[1];
      ::fcntl(d.entradaNuestra, F_SETFL, O_NONBLOCK);
      ::posix_spawn_file_actions_adddup2(&acciones, d.entradaHijo, 0);
      break;
    }
    case Entrada::Archivo:
      d.entradaHijo = ::open(orden.archivoEntrada.c_str(), O_RDONLY | O_CLOEXEC);
      if (d.entradaHijo < 0) {
        return Error("no se puede abrir " + orden.archivoEntrada + ": " + mensajeSistema(errno));
      }
      ::posix_spawn_file_actions_adddup2(&acciones, d.entradaHijo, 0);
      break;
  }
  if (auto r = detalle::conDestino(orden); !r) return r.error();
  if (orden.salida == Salida::Capturada || orden.salida == Salida::Entregada) {
    int tubo[2];
    if (::pipe2(tubo, O_CLOEXEC) != 0) return fallo(errno);
    d.salidaNuestra = tubo[0];
    d.salidaHijo = tubo[1];
  }
  switch (orden.salida) {
    case Salida::Nula:
      ::posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
      ::posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
      break;
    case Salida::Capturada:
      // One pipe behind both streams keeps the order in which the child wrote them.
      ::posix_spawn_file_actions_adddup2(&acciones, d.salidaHijo, 1);
      ::posix_spawn_file_actions_adddup2(&acciones, d.salidaHijo, 2);
      break;
    case Salida::Entregada: {
      int tubo[2];
      if (::pipe2(tubo, O_CLOEXEC) != 0) return fallo(errno);
      d.datosNuestra = tubo[0];
      d.datosHijo = tubo[1];
      ::posix_spawn_file_actions_adddup2(&acciones, d.datosHijo, 1);
      ::posix_spawn_file_actions_adddup2(&acciones, d.salidaHijo, 2);
      break;
    }
    case Salida::Heredada:
      break;
  }
  // Whatever else we hold open (sockets, log, other children's pipes) stays with us.
  ::posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
  if (!orden.carpeta.empty()) {
    ::posix_spawn_file_actions_addchdir_np(&acciones, orden.carpeta.c_str());
  }

  Atributos atributos;
  sigset_t vacio, porDefecto;
  sigemptyset(&vacio);
  sigemptyset(&porDefecto);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) {
    sigaddset(&porDefecto, s);
  }
  ::posix_spawnattr_setsigmask(&atributos, &vacio);
  ::posix_spawnattr_setsigdefault(&atributos, &porDefecto);
  short banderas = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (orden.oculta) {
    // A new session has no controlling terminal, and is a process group of its own.
    banderas |= POSIX_SPAWN_SETSID;
  } else {
    banderas |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(&atributos, 0);
  }
  ::posix_spawnattr_setflags(&atributos, banderas);

  std::vector<std::string> args{ruta};
  args.insert(args.end(), orden.args.begin(), orden.args.end());
  std::vector<char*> argv = punteros(args);
  std::vector<std::string> entorno;
  std::vector<char*> envp;
  if (orden.entorno) {
    entorno = *orden.entorno;
    envp = punteros(entorno);
  }

  auto p = std::make_unique<Plataforma>();
  const auto lanzar = [&] {
    return ::posix_spawn(&p->pid, ruta.c_str(), &acciones, &atributos, argv.data(),
                         orden.entorno ? envp.data() : environ);
  };
  // The child takes its priority from the thread that starts it, so nothing of it ever runs
  // at ours: spawned from a thread put in the background for the purpose.
  const int e = orden.segundoPlano ? enSegundoPlano(lanzar) : lanzar();
  if (e != 0) return fallo(e);
  if (orden.segundoPlano) detalle::hijoEnSegundoPlano(p->pid);
  p->salida = d.salidaNuestra;
  d.salidaNuestra = -1;
  p->entrada = d.entradaNuestra;
  d.entradaNuestra = -1;
  p->datos = d.datosNuestra;
  d.datosNuestra = -1;
  p->arrastrarArbol = orden.arrastrarArbol;
  if (orden.salida == Salida::Entregada) p->entregar = orden.entregar;
  if (orden.entrada == Entrada::Texto) p->textoEntrada = orden.textoEntrada;
  return std::unique_ptr<Proceso>(new Proceso(std::move(p)));
}

Hecho Proceso::Esperar() {
  esperado_ = true;
  Plataforma& p = *p_;
  std::string_view porEscribir = p.textoEntrada;
  if (p.entrada >= 0 && porEscribir.empty()) cerrar(p.entrada);
  char buf[16384];
  Hecho entregado;
  // A child that stops reading its input must not kill us.
  std::optional<SinSigpipe> sinSigpipe(std::in_place);
  while (p.entrada >= 0 || p.salida >= 0 || p.datos >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    int iEntrada = -1, iSalida = -1, iDatos = -1;
    if (p.entrada >= 0) {
      iEntrada = static_cast<int>(n);
      fds[n++] = {p.entrada, POLLOUT, 0};
    }
    if (p.salida >= 0) {
      iSalida = static_cast<int>(n);
      fds[n++] = {p.salida, POLLIN, 0};
    }
    if (p.datos >= 0) {
      iDatos = static_cast<int>(n);
      fds[n++] = {p.datos, POLLIN, 0};
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      // Nothing sensible is left to pump: give up on the streams and just wait.
      cerrar(p.entrada);
      cerrar(p.salida);
      if (p.datos >= 0) {
        entregado = Error(fmt::format("no se puede leer la salida: {}", mensajeSistema(errno)));
        Matar();
      }
      cerrar(p.datos);
      break;
    }
    if (iEntrada >= 0 && fds[iEntrada].revents != 0) {
      const ssize_t w = ::write(p.entrada, porEscribir.data(), porEscribir.size());
      if (w > 0) porEscribir.remove_prefix(static_cast<size_t>(w));
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || porEscribir.empty()) cerrar(p.entrada);
    }
    if (iSalida >= 0 && fds[iSalida].revents != 0) {
      const ssize_t r = ::read(p.salida, buf, sizeof buf);
      if (r > 0) {
        texto_.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        cerrar(p.salida);
      }
    }
    if (iDatos >= 0 && fds[iDatos].revents != 0) {
      const ssize_t r = ::read(p.datos, buf, sizeof buf);
      if (r > 0) {
        entregado = p.entregar(std::string_view(buf, static_cast<size_t>(r)));
        if (!entregado) {
          Matar();
          cerrar(p.datos);
        }
      } else if (r == 0) {
        cerrar(p.datos);
      } else if (errno != EAGAIN && errno != EINTR) {
        // What is left unread would be lost without a word: the run fails instead.
        entregado = Error(fmt::format("no se puede leer la salida: {}", mensajeSistema(errno)));
        Matar();
        cerrar(p.datos);
      }
    }
  }
  sinSigpipe.reset();

  // Wait without reaping first, so that Matar never signals a reused process id.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  // Unreaped, the child still holds its number, so the group it leads is still its own.
  if (p.arrastrarArbol) ::kill(-p.pid, SIGKILL);
  int st = 0;
  {
    Llave l(proceso_mu_);
    while (::waitpid(p.pid, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    cerrar(p.estado);
  }
  if (!entregado) {
    estado_ = WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WIFEXITED(st) ? WEXITSTATUS(st) : 255;
    return entregado;
  }
  if (WIFSIGNALED(st)) {
    estado_ = 128 + WTERMSIG(st);
    return detalle::errorDeEstado(WTERMSIG(st), true);
  }
  estado_ = WIFEXITED(st) ? WEXITSTATUS(st) : 255;
  if (estado_ != 0) return detalle::errorDeEstado(estado_, false);
  return {};
}

void Proceso::Matar() {
  Llave l(proceso_mu_);
  if (reaped_) return;
  ::kill(-p_->pid, SIGKILL);
  // The child may have left its group on its own.
  ::kill(p_->pid, SIGKILL);
}

bool Proceso::Terminando() {
  Llave l(proceso_mu_);
  if (reaped_) return true;
  // The kernel marks a task as exiting before it closes its files, and /proc shows the
  // mark (PF_EXITING in the flags); a zombie has finished exiting. The file stays open: a
  // till asks this after every page, and reading again costs one call where opening costs
  // three.
  if (p_->estado < 0) {
    p_->estado =
        ::open(("/proc/" + std::to_string(p_->pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (p_->estado < 0) return true;
  }
  char buf[512];
  ssize_t n;
  while ((n = ::pread(p_->estado, buf, sizeof buf - 1, 0)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return true;  // reaped by someone else: its task is gone
  const std::string_view linea(buf, static_cast<std::size_t>(n));
  // "pid (name) state ppid pgrp session tty_nr tpgid flags ...": the name may hold anything.
  std::size_t i = linea.rfind(')');
  if (i == std::string_view::npos || i + 2 >= linea.size()) return false;
  const char estado = linea[i + 2];
  if (estado == 'Z' || estado == 'X' || estado == 'x') return true;
  i += 2;
  for (int campo = 3; campo < 9; ++campo) {
    i = linea.find(' ', i);
    if (i == std::string_view::npos) return false;
    ++i;
  }
  unsigned long flags = 0;
  for (; i < linea.size() && linea[i] >= '0' && linea[i] <= '9'; ++i)
    flags = flags * 10 + static_cast<unsigned long>(linea[i] - '0');
  constexpr unsigned long kSaliendo = 0x4;  // PF_EXITING
  return (flags & kSaliendo) != 0;
}

Proceso::~Proceso() {
  if (esperado_) return;
  Matar();
  cerrar(p_->entrada);
  cerrar(p_->salida);
  cerrar(p_->datos);
  int st;
  while (::waitpid(p_->pid, &st, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace bv
