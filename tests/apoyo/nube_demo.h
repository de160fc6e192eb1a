// The demo cloud (demo/nube) on a free loopback port, for tests that talk to the cloud
// service: started with its own "arrancar --fondo" in a data folder of the test's, stopped
// with its whole process group when the object goes. Test threads only; POSIX only.
#pragma once

#include <string>

#include "apoyo/temporal.h"

namespace bv::prueba {

class NubeDemo {
 public:
  // Starts it; check Lista() (a failure says why in Fallo()).
  NubeDemo();
  ~NubeDemo();
  NubeDemo(const NubeDemo&) = delete;
  NubeDemo& operator=(const NubeDemo&) = delete;

  bool Lista() const { return grupo_ > 0; }
  const std::string& Fallo() const { return fallo_; }
  // "http://127.0.0.1:PORT", the value for BV_NUBE.
  const std::string& Url() const { return url_; }
  // The cloud's data folder (accounts, stored backups under "copias/<slug>/").
  std::string Datos() const { return tmp_ / "nube"; }

  // Creates an account and links a computer to it; returns the computer's token ("" on
  // failure).
  std::string NuevaCuenta(const std::string& email);
  // Sets the fault switches (a JSON object), or clears them with "{}".
  bool Fallos(const std::string& json);
  // What the cloud recorded of the requests it served (a JSON array, oldest first).
  std::string Peticiones();

 private:
  CarpetaTemporal tmp_;
  int grupo_ = -1;
  std::string url_;
  std::string fallo_;
};

}  // namespace bv::prueba
