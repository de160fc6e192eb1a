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

std::vector<std::pair<std::string, std::string>> camposMultipart(std::string_view cuerpo,
                                                                 std::string_view frontera) {
  std::vector<std::pair<std::string, std::string>> campos;
  if (frontera.empty()) return campos;
  const std::string delim = "--" + std::string(frontera);
  size_t pos = cuerpo.find(delim);
  while (pos != std::string_view::npos) {
    pos += delim.size();
    if (cuerpo.substr(pos, 2) == "--") break;  // the closing delimiter
    const size_t cabecera = cuerpo.find("\r\n", pos);
    if (cabecera == std::string_view::npos) break;
    const size_t finCabeceras = cuerpo.find("\r\n\r\n", cabecera);
    if (finCabeceras == std::string_view::npos) break;
    const size_t siguiente = cuerpo.find("\r\n" + delim, finCabeceras + 4);
    if (siguiente == std::string_view::npos) break;  // cut short: this part is incomplete
    std::string nombre, archivo;
    bool esCampo = false;
    std::string_view cabeceras = cuerpo.substr(cabecera + 2, finCabeceras - cabecera - 2);
    while (!cabeceras.empty()) {
      const size_t fin = cabeceras.find("\r\n");
      const std::string_view linea = cabeceras.substr(0, fin);
      cabeceras = fin == std::string_view::npos ? std::string_view() : cabeceras.substr(fin + 2);
      if (minusculas(linea.substr(0, 20)) == "content-disposition:") {
        esCampo = parametro(linea, "name", nombre) && !parametro(linea, "filename", archivo);
      }
    }
    if (esCampo) {
      campos.emplace_back(nombre, std::string(cuerpo.substr(finCabeceras + 4, siguiente - finCabeceras - 4)));
    }
    pos = siguiente + 2;
  }
  return campos;
}

}  // namespace bv
