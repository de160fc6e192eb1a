/*
 * Starts and supervises child processes, and looks up processes and ports on the machine. A child
 * is spawned in the constructor, polled in Esperar and, if no poll has collected its exit, killed
 * and reaped in the destructor. terminado_ links the last two: it records that the pid has been
 * given back to the system.
 */
#include "apoyo/proceso.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bv::prueba {

Proceso::Proceso(const std::string& programa, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& entorno) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string par(*e);
    const auto igual = par.find('=');
    // The split is at the first =, so "A=b=c" gives the variable A the value "b=c".
    if (igual != std::string::npos) vars[par.substr(0, igual)] = par.substr(igual + 1);
  }
  // Programs started by tests announce no name on the machine's network: only a test that
  // made a network of its own turns it back on (by removing the variable).
  vars["BV_SIN_NOMBRE"] = "1";
  // The caller's entries go in last, so they win over both the inherited values and the default
  // above.
  for (const auto& [k, v] : entorno) {
    if (v) {
      vars[k] = *v;
    } else {
      vars.erase(k);
    }
  }
  std::vector<std::string> textos;
  for (const auto& [k, v] : vars) textos.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& t : textos) envp.push_back(t.data());
  envp.push_back(nullptr);
  // The program path is also argv[0]. It is used as given, with no search through PATH.
  std::vector<std::string> todos{programa};
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& t : todos) argv.push_back(t.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, programa.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("posix_spawn " + programa);
  }
}

Proceso::~Proceso() {
  // Once reaped, the pid may belong to another process, so it must not be signalled again. For a
  // child still unreaped, the waitpid after the kill keeps it from staying a zombie.
  if (!terminado_) {
    ::kill(pid_, SIGKILL);
    int estado;
    ::waitpid(pid_, &estado, 0);
  }
}

std::optional<int> Proceso::Esperar(std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  for (;;) {
    int estado = 0;
    const pid_t r = ::waitpid(pid_, &estado, WNOHANG);
    if (r == pid_) {
      terminado_ = true;
      // An exit with status 3 gives 3, an end by SIGKILL gives -9.
      return WIFEXITED(estado) ? WEXITSTATUS(estado) : -WTERMSIG(estado);
    }
    // The limit is checked after waitpid, so even a limit of zero looks at the child once.
    if (std::chrono::steady_clock::now() >= fin) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Proceso::Senal(int senal) { ::kill(pid_, senal); }

std::chrono::milliseconds Proceso::TiempoCpu() const {
  std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
  std::string todo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold spaces) start after the last ')'.
  std::istringstream resto(todo.substr(todo.rfind(')') + 2));
  std::string campo;
  long long utime = 0, stime = 0;
  // The first field left is number 3 of the stat line, hence the start of the count; 14 and 15 are
  // user and system time in clock ticks.
  for (int i = 3; resto >> campo; ++i) {
    if (i == 14) utime = std::stoll(campo);
    if (i == 15) {
      stime = std::stoll(campo);
      break;
    }
  }
  // At 100 ticks a second, 30 user and 20 system ticks give 50 * 1000 / 100 = 500 ms.
  return std::chrono::milliseconds((utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> procesosDe(const std::string& ruta) {
  std::vector<pid_t> r;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string nombre = e.path().filename().string();
    if (nombre.find_first_not_of("0123456789") != std::string::npos) continue;
    // The link cannot be read when the process has ended or belongs to someone else; such entries
    // are passed over.
    const auto exe = std::filesystem::read_symlink(e.path() / "exe", ec);
    if (!ec && exe == ruta) r.push_back(static_cast<pid_t>(std::stol(nombre)));
  }
  return r;
}

bool puertoOcupado(int puerto) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(puerto));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Binding with port 0 makes the kernel choose a free port, and getsockname tells which. The socket
// is closed before returning, so nothing reserves the port: use it soon.
int puertoLibre() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t largo = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &largo);
  ::close(s);
  return ntohs(a.sin_port);
}

}  // namespace bv::prueba
