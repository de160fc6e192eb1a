#include "print_agent/impresos.h"

#include <algorithm>
#include <cstdlib>

#include "base/carpetas.h"
#include "base/cripto.h"
#include "base/diario.h"
#include "base/fichero.h"
#include "base/json.h"

namespace bv {
namespace {

std::int64_t segundos(Pared t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// {"<queue digest>": [{"id": 7, "hora": 1790000000}, ...], ...}; anything else is corrupt.
bool leer(const Json& j, std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>>& colas) {
  if (!j.is_object()) return false;
  for (const auto& [cola, lista] : j.items()) {
    if (!lista.is_array()) return false;
    auto& destino = colas[cola];
    for (const auto& e : lista) {
      if (!e.is_object() || !e.contains("id") || !e.contains("hora")) return false;
      if (!e["id"].is_number_integer() || !e["hora"].is_number_integer()) return false;
      destino.emplace_back(e["id"].get<std::int64_t>(), e["hora"].get<std::int64_t>());
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<Impresos> Impresos::Nuevos(std::string ruta, Reloj& reloj, Disco& disco) {
  std::unique_ptr<Impresos> r(new Impresos(std::move(ruta), reloj, disco));
  if (!r->ruta_.empty()) r->cargar();
  return r;
}

void Impresos::cargar() {
  const auto texto = LeerArchivo(ruta_, disco_);
  if (!texto && es(texto.error(), NoExiste())) return;
  std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> leidas;
  std::optional<Json> j;
  if (texto) {
    if (auto a = analizarJson(*texto); a) j = std::move(*a);
  }
  if (j && leer(*j, leidas)) {
    for (auto& [cola, lista] : leidas) {
      auto& destino = colas_[cola];
      for (const auto& [id, hora] : lista) destino.push_back(Entrada{id, hora});
    }
    podar();
    return;
  }
  // Starting empty risks a duplicate for the jobs it held; refusing to start would stop all
  // printing. The file stays for whoever looks into it.
  const std::string aparte = ruta_ + ".roto";
  const auto movido = MoverArchivo(ruta_, aparte, disco_);
  Registrar("impresos: {} no se puede leer ({}); se empieza de cero{}", ruta_,
            texto ? "contenido no válido" : texto.error().Mensaje(),
            movido ? ", el archivo queda en " + aparte : "");
  sucio_ = true;
}

void Impresos::podar() {
  const std::int64_t ahora = segundos(reloj_.AhoraPared());
  const std::int64_t vida = std::chrono::duration_cast<std::chrono::seconds>(kVidaImpreso).count();
  for (auto c = colas_.begin(); c != colas_.end();) {
    auto& lista = c->second;
    // Either way: a wall clock put back by days must not keep an entry for ever.
    const auto n = std::erase_if(lista, [&](const Entrada& e) { return std::llabs(ahora - e.hora) > vida; });
    if (n > 0) sucio_ = true;
    if (lista.size() > kMaxImpresos) {
      lista.erase(lista.begin(), lista.end() - kMaxImpresos);
      sucio_ = true;
    }
    c = lista.empty() ? colas_.erase(c) : std::next(c);
  }
}

std::optional<std::string> Impresos::clave(const Config& cola) {
  Sha256 h;
  h.Anadir(cola.URL);
  h.Anadir("\n", 1);
  h.Anadir(cola.Token);
  auto d = h.Final();
  if (!d) return std::nullopt;
  return hex(*d);
}

bool Impresos::Contiene(const Config& cola, std::int64_t id) {
  podar();
  const auto k = clave(cola);
  if (!k) return false;
  const auto c = colas_.find(*k);
  if (c == colas_.end()) return false;
  return std::any_of(c->second.begin(), c->second.end(), [&](const Entrada& e) { return e.id == id; });
}

std::vector<std::int64_t> Impresos::Pendientes(const Config& cola) {
  podar();
  std::vector<std::int64_t> r;
  const auto k = clave(cola);
  if (!k) return r;
  if (const auto c = colas_.find(*k); c != colas_.end()) {
    for (const auto& e : c->second) r.push_back(e.id);
  }
  return r;
}

Hecho Impresos::Anotar(const Config& cola, std::int64_t id) {
  const auto k = clave(cola);
  if (!k) return Error("impresos: no se puede calcular la clave de la cola");
  auto& lista = colas_[*k];
  std::erase_if(lista, [&](const Entrada& e) { return e.id == id; });
  lista.push_back(Entrada{id, segundos(reloj_.AhoraPared())});
  sucio_ = true;
  podar();
  return guardar();
}

void Impresos::Quitar(const Config& cola, std::int64_t id) {
  const auto k = clave(cola);
  if (!k) return;
  const auto c = colas_.find(*k);
  if (c == colas_.end()) return;
  if (std::erase_if(c->second, [&](const Entrada& e) { return e.id == id; }) > 0) sucio_ = true;
  if (c->second.empty()) colas_.erase(c);
}

Hecho Impresos::Guardar() {
  podar();
  if (!sucio_) return {};
  return guardar();
}

Hecho Impresos::guardar() {
  if (ruta_.empty()) {
    sucio_ = false;
    return {};
  }
  Json j = Json::object();
  for (const auto& [cola, lista] : colas_) {
    Json l = Json::array();
    for (const auto& e : lista) l.push_back(Json{{"id", e.id}, {"hora", e.hora}});
    j[cola] = std::move(l);
  }
  // The folder is the agent's data folder, which a fresh install may not have made yet.
  if (const std::string carpeta = carpetaDe(ruta_); carpeta != ".") {
    if (auto r = crearCarpetas(carpeta, 0700); !r) return envolver("impresos", r.error());
  }
  if (auto r = ReemplazarArchivo(ruta_, j.dump(), 0600, disco_); !r) return envolver("impresos", r.error());
  sucio_ = false;
  return {};
}

}  // namespace bv
