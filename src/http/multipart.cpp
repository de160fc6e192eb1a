#include "http/multipart.h"

#include "base/texto.h"

namespace bv {
namespace {

// The value of a parameter (name="x"; filename="y") in a header line, quotes removed.
bool parametro(std::string_view linea, std::string_view nombre, std::string& valor) {
  const std::string minus = minusculas(linea);
  size_t pos = 0;
  while ((pos = minus.find(nombre, pos)) != std::string::npos) {
    const bool inicio = pos == 0 || minus[pos - 1] == ';' || minus[pos - 1] == ' ';
    const size_t tras = pos + nombre.size();
    if (!inicio || tras >= minus.size() || minus[tras] != '=') {
      pos = tras;
      continue;
    }
    std::string_view v = linea.substr(tras + 1);
    if (!v.empty() && v.front() == '"') {
      v.remove_prefix(1);
      std::string r;
      for (size_t i = 0; i < v.size() && v[i] != '"'; ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        r.push_back(v[i]);
      }
      valor = r;
    } else {
      valor = std::string(recortarEspacios(v.substr(0, v.find(';'))));
    }
    return true;
  }
  return false;
}

}  // namespace

std::string fronteraMultipart(std::string_view tipo) {
  const std::string_view esperado = "multipart/form-data";
  if (minusculas(recortarEspacios(tipo.substr(0, tipo.find(';')))) != esperado) return {};
  std::string f;
  if (!parametro(tipo, "boundary", f) || f.empty() || f.size() > 200) return {};
  return f;
}

// One pass over the body: every search starts where the previous one ended, so the cost
// is linear in the body whatever its parts look like.
std::vector<std::pair<std::string, std::string>> camposMultipart(std::string_view cuerpo,
                                                                 std::string_view frontera) {
  std::vector<std::pair<std::string, std::string>> campos;
  if (frontera.empty()) return campos;
  const std::string delim = "--" + std::string(frontera);
  const std::string separador = "\r\n" + delim;
  size_t pos = cuerpo.find(delim);
  while (pos != std::string_view::npos) {
    pos += delim.size();
    if (cuerpo.substr(pos, 2) == "--") break;  // the closing delimiter
    // The rest of the delimiter line, then header lines up to an empty one.
    size_t linea = cuerpo.find("\r\n", pos);
    if (linea == std::string_view::npos) break;
    size_t p = linea + 2;
    std::string nombre, archivo;
    bool esCampo = false, completas = false;
    for (;;) {
      const size_t fin = cuerpo.find("\r\n", p);
      if (fin == std::string_view::npos) break;
      const std::string_view cabecera = cuerpo.substr(p, fin - p);
      p = fin + 2;
      if (cabecera.empty()) {
        completas = true;
        break;
      }
      if (minusculas(cabecera.substr(0, 20)) == "content-disposition:") {
        esCampo = parametro(cabecera, "name", nombre) && !parametro(cabecera, "filename", archivo);
      }
    }
    if (!completas) break;
    const size_t siguiente = cuerpo.find(separador, p);
    if (siguiente == std::string_view::npos) break;  // cut short: this part is incomplete
    if (esCampo) campos.emplace_back(nombre, std::string(cuerpo.substr(p, siguiente - p)));
    pos = siguiente + 2;
  }
  return campos;
}

}  // namespace bv
