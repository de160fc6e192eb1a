// A fresh folder under the system's temporary one, removed with all it holds when the object
// goes: for the file tests that also run under Wine, where the POSIX test helpers are
// missing. Test code only; one thread.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/aleatorio.h"
#include "base/rutas.h"

namespace bv::prueba {

class CarpetaPrueba {
 public:
  CarpetaPrueba() : ruta_(textoRuta(std::filesystem::temp_directory_path() / ruta("bv-disco-" + aleatorio(6)))) {
    std::filesystem::create_directories(ruta(ruta_));
  }
  ~CarpetaPrueba() {
    std::error_code ec;
    std::filesystem::remove_all(ruta(ruta_), ec);
  }
  CarpetaPrueba(const CarpetaPrueba&) = delete;
  CarpetaPrueba& operator=(const CarpetaPrueba&) = delete;

  const std::string& Ruta() const { return ruta_; }
  std::string operator/(const std::string& nombre) const { return unirRuta(ruta_, nombre); }

  // The names in the folder, sorted.
  std::vector<std::string> Nombres() const {
    std::vector<std::string> n;
    for (const auto& e : std::filesystem::directory_iterator(ruta(ruta_))) n.push_back(textoRuta(e.path().filename()));
    std::sort(n.begin(), n.end());
    return n;
  }

 private:
  std::string ruta_;
};

}  // namespace bv::prueba
