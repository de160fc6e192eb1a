// Nice 19 alone is not enough here: with the scheduler's automatic session groups, a nice
// value only weighs against the other tasks of the same session, and every child of the
// local POS (database server, PHP workers, the dump tool) leads a session of its own. So the
// thread also takes the idle scheduling class, whose tasks give way at once to any other
// task that wakes up on their processor, and a child that leads a session gets its group's
// nice value too.
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <string>
#include <system_error>

#include "base/prioridad.h"

namespace bv {
namespace {

// From linux/ioprio.h, which not every set of headers carries.
constexpr int kIoprioQuien = 1;  // IOPRIO_WHO_PROCESS: one task (a thread id works)
constexpr int kIoprioClaseIdle = 3;
constexpr int kIoprioDesplazamiento = 13;
constexpr int kNiceMinimo = 19;

Error errorDelSistema(const char* que, int e) {
  return Error(std::string(que) + ": " + std::generic_category().message(e));
}

}  // namespace

Hecho hiloEnSegundoPlano() {
  const pid_t hilo = static_cast<pid_t>(::syscall(SYS_gettid));
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(hilo), kNiceMinimo) != 0) {
    return errorDelSistema("prioridad del hilo", errno);
  }
  sched_param param{};
  if (::sched_setscheduler(hilo, SCHED_IDLE, &param) != 0) {
    return errorDelSistema("clase de planificación del hilo", errno);
  }
  if (::syscall(SYS_ioprio_set, kIoprioQuien, hilo, kIoprioClaseIdle << kIoprioDesplazamiento) !=
      0) {
    return errorDelSistema("prioridad de disco del hilo", errno);
  }
  return {};
}

namespace detalle {

void hijoEnSegundoPlano(long pid) {
  // Already born with the thread's values; set again for a child started from a thread
  // that could not be put in the background.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kNiceMinimo);
  ::syscall(SYS_ioprio_set, kIoprioQuien, static_cast<pid_t>(pid),
            kIoprioClaseIdle << kIoprioDesplazamiento);
  // A new session starts a group of nice 0, which weighs as much as the tills' own; a
  // kernel without the groups has no such file. A child in our own session shares our
  // group, which must keep its weight.
  if (::getsid(static_cast<pid_t>(pid)) != static_cast<pid_t>(pid)) return;
  const std::string ruta = "/proc/" + std::to_string(pid) + "/autogroup";
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const std::string nice = std::to_string(kNiceMinimo);
  (void)!::write(fd, nice.data(), nice.size());
  ::close(fd);
}

}  // namespace detalle
}  // namespace bv
