#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/proceso.h"
#include "base/suelto.h"

extern char** environ;

namespace bv {

Resultado<int> ejecutarYEsperar(const std::string& programa, const std::vector<std::string>& args) {
  const std::string ruta = buscarPrograma(programa);
  if (ruta.empty()) return Error("no se encuentra el programa " + programa);
  std::vector<std::string> textos{ruta};
  textos.insert(textos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& t : textos) argv.push_back(t.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&acciones, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // Nothing of ours but the standard streams, even what a library left inheritable.
  posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
  pid_t pid = -1;
  const int e = ::posix_spawn(&pid, ruta.c_str(), &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  if (e != 0) return Error("no se puede ejecutar " + programa + ": " + std::generic_category().message(e));
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0) {
    if (errno != EINTR) return Error("no se puede esperar a " + programa);
  }
  if (WIFEXITED(estado)) return WEXITSTATUS(estado);
  return 128 + WTERMSIG(estado);
}

}  // namespace bv
