// A credentials option file for MariaDB's client tools, kept 0600 in a private folder for as
// long as the object lives: the only way a password reaches them, never the command line.
// Threads: any; each object belongs to one run of a tool.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/resultado.h"

namespace bv {

// A credentials option file that lives as long as the object: its path goes first on a
// client tool's command line as "--defaults-file=…", the only option file the tool reads.
class Credenciales {
 public:
  static Resultado<std::unique_ptr<Credenciales>> Crear(const std::string& carpeta,
                                                        std::string_view clave);
  ~Credenciales();
  Credenciales(const Credenciales&) = delete;
  Credenciales& operator=(const Credenciales&) = delete;
  std::string Opcion() const { return "--defaults-file=" + ruta_; }
  const std::string& Ruta() const { return ruta_; }

 private:
  explicit Credenciales(std::string ruta) : ruta_(std::move(ruta)) {}
  std::string ruta_;
};

}  // namespace bv
