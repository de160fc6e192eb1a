#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

#include "base/disco.h"
#include "base/fichero.h"
#include "base/sistema.h"

namespace bv {

std::uint64_t memoriaFisicaMB() {
  const long paginas = ::sysconf(_SC_PHYS_PAGES);
  const long tamano = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 when it has no answer; the cast to unsigned would turn that into a huge size.
  if (paginas <= 0 || tamano <= 0) return 0;
  return static_cast<std::uint64_t>(paginas) * static_cast<std::uint64_t>(tamano) / (1024 * 1024);
}

std::string nombreDelSistema() {
  // The distribution's own name first: the kernel's alone does not tell a helper which
  // packages the computer has.
  std::string nombre;
  if (auto texto = LeerArchivo("/etc/os-release")) {
    std::string_view resto = *texto;
    while (!resto.empty()) {
      const std::size_t fin = resto.find('\n');
      std::string_view linea = resto.substr(0, fin);
      resto = fin == std::string_view::npos ? std::string_view() : resto.substr(fin + 1);
      if (!linea.starts_with("PRETTY_NAME=")) continue;
      linea.remove_prefix(12);
      if (linea.size() >= 2 && (linea.front() == '"' || linea.front() == '\''))
        linea = linea.substr(1, linea.size() - 2);
      nombre = std::string(linea);
    }
  }
  struct utsname u {};
  if (::uname(&u) == 0) {
    if (!nombre.empty()) nombre += ", ";
    nombre += std::string(u.sysname) + " " + u.release;
  }
  return nombre.empty() ? "POSIX" : nombre;
}

Resultado<std::uint64_t> espacioLibre(const std::string& ruta) {
  struct statvfs s {};
  if (::statvfs(ruta.c_str(), &s) != 0)
    return ErrorDeArchivo("espacio libre", ruta, static_cast<unsigned long>(errno));
  return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

}  // namespace bv
