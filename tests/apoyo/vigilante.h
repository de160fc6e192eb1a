// A watcher for secrets on command lines: a thread reads every /proc/*/cmdline every few
// milliseconds and keeps each distinct line it saw, so that a test can check afterwards that
// no password or token it came to know was ever there. Linux only; test threads only. The
// lines are read after Parar (the thread owns them until then).
#pragma once

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace bv::prueba {

// One running process as the process table shows it.
struct ProcesoVisto {
  int pid = 0;
  std::string orden;  // its command line, arguments joined by spaces
};
// Every process with a command line (kernel threads have none), by plain reads: a process
// that ends meanwhile is left out, where the standard streams would throw.
std::vector<ProcesoVisto> procesosEnCurso();

class VigilanteCmdline {
 public:
  VigilanteCmdline();
  ~VigilanteCmdline();
  VigilanteCmdline(const VigilanteCmdline&) = delete;
  VigilanteCmdline& operator=(const VigilanteCmdline&) = delete;

  void Parar();
  // After Parar: the distinct command lines seen (arguments joined by spaces), and how many
  // times /proc was read through.
  const std::set<std::string>& Lineas() const { return lineas_; }
  int Pasadas() const { return pasadas_; }
  // After Parar: the lines holding any of the secrets (empty ones ignored).
  std::vector<std::string> Con(const std::vector<std::string>& secretos) const;

 private:
  void mirar();

  std::atomic<bool> parar_{false};
  std::set<std::string> lineas_;
  int pasadas_ = 0;
  std::thread hilo_;
};

}  // namespace bv::prueba
