/*
 * Samples the process table from a background thread into a set, which is searched once the thread
 * has stopped. The stop flag is atomic, but the lines and the pass count have no lock: the join in
 * Parar is what lets the test read them.
 */
#include "apoyo/vigilante.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace bv::prueba {

VigilanteCmdline::VigilanteCmdline() {
  hilo_ = std::thread([this] {
    while (!parar_) {
      mirar();
      ++pasadas_;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

VigilanteCmdline::~VigilanteCmdline() { Parar(); }

void VigilanteCmdline::Parar() {
  parar_ = true;
  // After the first join the thread is no longer joinable, so the destructor may call this again.
  if (hilo_.joinable()) hilo_.join();
}

std::vector<std::string> VigilanteCmdline::Con(const std::vector<std::string>& secretos) const {
  std::vector<std::string> r;
  for (const auto& l : lineas_) {
    for (const auto& s : secretos) {
      if (!s.empty() && l.find(s) != std::string::npos) {
        r.push_back(l);
        // One hit is enough: a line with two secrets is listed once.
        break;
      }
    }
  }
  return r;
}

void VigilanteCmdline::mirar() {
  for (auto& p : procesosEnCurso()) lineas_.insert(std::move(p.orden));
}

std::vector<ProcesoVisto> procesosEnCurso() {
  std::vector<ProcesoVisto> r;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return r;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const int fd =
        ::open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    // The process may have ended since readdir named it.
    if (fd < 0) continue;
    std::string linea;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) linea.append(buf, static_cast<size_t>(n));
    ::close(fd);
    if (linea.empty()) continue;
    // A NUL ends each argument, the last included: "ls\0-l\0" becomes "ls -l ", with a trailing
    // space.
    std::replace(linea.begin(), linea.end(), '\0', ' ');
    r.push_back({std::atoi(e->d_name), std::move(linea)});
  }
  ::closedir(d);
  return r;
}

}  // namespace bv::prueba
