// The demo cloud (demo/nube) for tests: started with its own "arrancar --fondo" on a free
// loopback port, with a private data folder and the package folder the test names, and
// stopped (its whole process group) when the object goes. Needs PHP (demo/dependencias
// installs it). Test threads only.
#pragma once

#include <string>
#include <vector>

#include "apoyo/temporal.h"

namespace bv::prueba {

class NubeDemo {
 public:
  // paquetes: the folder whose package the cloud hands out.
  explicit NubeDemo(const std::string& paquetes);
  ~NubeDemo();
  NubeDemo(const NubeDemo&) = delete;
  NubeDemo& operator=(const NubeDemo&) = delete;

  bool Lista() const { return grupo_ > 0; }
  const std::string& Url() const { return url_; }  // "http://127.0.0.1:PORT"
  std::string Paquetes() const { return url_ + "/descargas/local/"; }
  // Sets the fault switches (a JSON object); "{}" clears them.
  void Fallos(const std::string& json);
  // The cloud's data folder (accounts, stored backups under "copias/<slug>/").
  const std::string& Datos() const { return datos_.Ruta(); }
  // Creates an account and links a computer to it; returns the computer's token ("" on
  // failure).
  std::string NuevaCuenta(const std::string& email);
  // What the cloud recorded of its last requests, as its JSON array (oldest first).
  std::string Peticiones();
  // Publishes a program file in the download area with demo/nube/publicar (its options as
  // given, shell-quoted here); returns the update list's serial, or -1.
  int Publicar(const std::string& archivo, const std::vector<std::string>& opciones);
  // The paths the cloud was asked for since the last call, in order, one a line (its own
  // /_demo/ requests left out).
  std::string Rutas();

 private:
  CarpetaPrivada datos_ = carpetaTemporal();
  std::string paquetes_;
  std::string url_;
  int grupo_ = -1;
};

}  // namespace bv::prueba
