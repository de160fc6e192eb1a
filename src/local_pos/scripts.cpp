// The pure halves of the PHP environment (the runs themselves are `Aplicacion`'s).
#include <unordered_map>

#include "base/json.h"
#include "base/texto.h"
#include "local_pos/scripts.h"

namespace bv {

std::vector<std::string> combinarEntorno(const std::vector<std::string>& entradas,
                                         bool sinMayusculas) {
  std::vector<std::string> r;
  std::unordered_map<std::string, size_t> donde;
  for (const auto& e : entradas) {
    // Windows keeps per-drive folders as "=C:=C:\..."; the name never starts at that '='.
    const size_t igual = e.find('=', 1);
    std::string nombre = e.substr(0, igual);
    if (sinMayusculas) nombre = minusculas(nombre);
    const auto [it, nueva] = donde.emplace(nombre, r.size());
    if (nueva) {
      r.push_back(e);
    } else {
      r[it->second] = e;
    }
  }
  return r;
}

std::vector<std::string> entradasDeEntornoJson(std::string_view texto) {
  std::vector<std::string> r;
  auto j = analizarJson(texto);
  if (!j || !j->is_object()) return {};
  for (const auto& [nombre, valor] : j->items()) {
    if (!valor.is_string()) return {};
    r.push_back(nombre + "=" + valor.get<std::string>());
  }
  return r;
}

}  // namespace bv
