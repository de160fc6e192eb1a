// Start-up registration and shortcuts as freedesktop desktop entries: the start-up one in the
// autostart folder, the shortcut on the desktop. There is no registry, so no Run value.
#include "base/carpetas.h"
#include "base/disco.h"
#include "base/rutas.h"
#include "shell/instalar.h"

namespace bv {
namespace {

// A value of a desktop entry: no line may break it.
std::string valor(std::string_view v) {
  std::string r;
  for (const char c : v) {
    if (c == '\\')
      r += "\\\\";
    else if (c == '\n')
      r += "\\n";
    else if (c == '\r')
      r += "\\r";
    else if (c == '\t')
      r += "\\t";
    else
      r.push_back(c);
  }
  return r;
}

// One argument of Exec: quoted, with the characters the format reserves escaped, and "%"
// doubled so it is never taken for a field code.
std::string argumento(std::string_view a) {
  std::string r = "\"";
  for (const char c : a) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') r.push_back('\\');
    if (c == '%') r.push_back('%');
    r.push_back(c);
  }
  return r + "\"";
}

}  // namespace

void borrarRun(bool /*local*/) {}

namespace detalle {

Hecho escribirAcceso(const std::string& carpeta, const Acceso& a) {
  std::string exec = argumento(a.destino);
  if (!a.argumentos.empty()) exec += " " + argumento(a.argumentos);
  const std::string texto =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Version=1.0\n"
      "Name=" +
      valor(a.nombre) +
      "\n"
      "Comment=" +
      valor(a.descripcion) +
      "\n"
      "Exec=" +
      valor(exec) +
      "\n"
      "Path=" +
      valor(a.carpeta) +
      "\n"
      "Icon=" +
      valor(a.icono) +
      "\n"
      "Terminal=false\n"
      "Categories=Office;\n";
  if (auto r = crearCarpetas(carpeta, 0755); !r) return r;
  return ReemplazarArchivo(unirRuta(carpeta, a.nombre + ".desktop"), texto, 0644);
}

}  // namespace detalle
}  // namespace bv
