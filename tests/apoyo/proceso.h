// Child processes for integration tests: start a program with an environment of our
// choosing, wait for it with a time limit, signal it, read its CPU time. POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bv::prueba {

class Proceso {
 public:
  // entorno: the variables to set on top of (or, with nullopt, remove from) ours, and
  // BV_SIN_NOMBRE=1 unless it says otherwise.
  Proceso(const std::string& programa, const std::vector<std::string>& args,
          const std::map<std::string, std::optional<std::string>>& entorno);
  ~Proceso();  // kills the process if it is still running
  Proceso(const Proceso&) = delete;
  Proceso& operator=(const Proceso&) = delete;

  pid_t Pid() const { return pid_; }
  // The exit status, or -signal when killed by one; nullopt when still running at the limit.
  std::optional<int> Esperar(std::chrono::milliseconds limite);
  void Senal(int senal);
  // User + system CPU time used so far, from /proc.
  std::chrono::milliseconds TiempoCpu() const;

 private:
  pid_t pid_ = -1;
  bool terminado_ = false;
};

// Waits until pred() holds, polling every 20 ms, for at most limite. Returns pred().
template <typename F>
bool esperarA(F pred, std::chrono::milliseconds limite);

// The processes running the executable at ruta (by /proc/PID/exe).
std::vector<pid_t> procesosDe(const std::string& ruta);

// Whether something accepts TCP connections on 127.0.0.1:puerto.
bool puertoOcupado(int puerto);
// A port that is free right now.
int puertoLibre();

}  // namespace bv::prueba

#include <thread>

template <typename F>
bool bv::prueba::esperarA(F pred, std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= fin) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
