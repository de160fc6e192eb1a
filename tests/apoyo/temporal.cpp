/*
 * Changes and restores environment variables, reads and writes whole files as raw bytes, and makes
 * repeatable noise. A file that cannot be opened reads as an empty string.
 */
#include "apoyo/temporal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bv::prueba {

VariableTemporal::VariableTemporal(std::string nombre, std::optional<std::string> valor)
    : nombre_(std::move(nombre)) {
  // Copied before the change, since setenv may invalidate getenv's pointer; left empty, it tells
  // the destructor to unset the variable.
  if (const char* v = std::getenv(nombre_.c_str())) anterior_ = v;
  if (valor) {
    ::setenv(nombre_.c_str(), valor->c_str(), 1);
  } else {
    ::unsetenv(nombre_.c_str());
  }
}

VariableTemporal::~VariableTemporal() {
  if (anterior_) {
    ::setenv(nombre_.c_str(), anterior_->c_str(), 1);
  } else {
    ::unsetenv(nombre_.c_str());
  }
}

std::string leerArchivo(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void escribirArchivo(const std::string& ruta, const std::string& datos) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f << datos;
}

// semilla must not be zero: xorshift maps 0 to 0, and the bytes would all be zero.
std::string incomprimible(std::size_t n, std::uint64_t semilla) {
  // Marsaglia's xorshift: fast, and far from anything deflate finds a pattern in.
  std::string r(n, '\0');
  std::uint64_t x = semilla;
  for (char& c : r) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return r;
}

int permisos(const std::string& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return -1;
  // The mask drops the file type: mode 0100600 gives 0600.
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace bv::prueba
