// The environment of the application's PHP processes and the runs of its scripts.
#include <unordered_map>

#include "base/disco.h"
#include "base/entorno.h"
#include "base/json.h"
#include "base/proceso.h"
#include "base/rutas.h"
#include "base/texto.h"
#include "local_pos/local.h"
#include "local_pos/local_scripts.h"

namespace bv {

// The last entry for a name wins but takes the place of the first: A=1, B=2, A=3 gives A=3, B=2.
// With `sinMayusculas`, Path and PATH are the same name, and the later spelling stays.
std::vector<std::string> combinarEntorno(const std::vector<std::string>& entradas,
                                         bool sinMayusculas) {
  std::vector<std::string> r;
  std::unordered_map<std::string, size_t> donde;
  for (const auto& e : entradas) {
    // Windows keeps per-drive folders as "=C:=C:\..."; the name never starts at that '='.
    const size_t igual = e.find('=', 1);
    // An entry without '=' is all name, since substr then runs to the end.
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
    // One value that is not a string discards the whole file, including the entries already
    // gathered.
    if (!valor.is_string()) return {};
    r.push_back(nombre + "=" + valor.get<std::string>());
  }
  return r;
}

// The order matters because later entries win in `combinarEntorno`: the fixed ones replace what
// the process inherited, and those of entorno.json replace both. If that file cannot be read, it
// adds nothing.
std::vector<std::string> Local::entorno() const {
  std::vector<std::string> e = entornoDelProceso();
  e.push_back("BREVANTO_LOCAL=1");
  e.push_back("VF_SIM=");
  e.push_back("BREVANTO_CLAVE=" + cfgInicial_.ClaveVF);
  e.push_back("BREVANTO_CLAVE_PUB=" + cfgInicial_.ClaveVFPub);
  if (auto texto = LeerArchivo(unirRuta(unirRuta(app(), "local"), "entorno.json"))) {
    for (auto& x : entradasDeEntornoJson(*texto)) e.push_back(std::move(x));
  }
  return combinarEntorno(e, nombresSinMayusculas());
}

// Runs one script with the same PHP, settings file and environment as the workers, feeds it
// `entrada` as standard input and returns its output with the result. `iniciar` uses both to
// report a failed deploy.
Local::SalidaScript Local::phpScript(const std::string& script, const std::string& entrada) const {
  const size_t espacio = script.find(' ');
  Orden o;
  o.programa = php();
  o.args = {"-c", phpIni(), unirRuta(app(), script.substr(0, espacio))};
  // All that follows the first space is a single argument: "x.php a b" passes "a b", not two
  // arguments.
  if (espacio != std::string::npos) o.args.push_back(script.substr(espacio + 1));
  o.carpeta = app();
  o.entorno = entorno();
  o.entrada = Entrada::Texto;
  o.textoEntrada = entrada;
  o.salida = Salida::Capturada;
  ocultar(o);
  Corrida c = ejecutar(o);
  return {std::move(c.texto), std::move(c.resultado)};
}

}  // namespace bv
