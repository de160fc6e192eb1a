#include "print_agent/impresos.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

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

using Colas = std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>>;

bool entero(const Json& j, const char* campo) {
  return j.contains(campo) && j[campo].is_number_integer();
}

// The whole record: {"<queue digest>": [{"id": 7, "hora": 1790000000}, ...], ...}.
bool leerTodo(const Json& j, Colas& colas) {
  if (!j.is_object()) return false;
  for (const auto& [cola, lista] : j.items()) {
    if (!lista.is_array()) return false;
    auto& destino = colas[cola];
    for (const auto& e : lista) {
      if (!e.is_object() || !entero(e, "id") || !entero(e, "hora")) return false;
      destino.emplace_back(e["id"].get<std::int64_t>(), e["hora"].get<std::int64_t>());
    }
  }
  return true;
}

// One change: {"+": "<queue digest>", "id": 7, "hora": 1790000000} or {"-": "<digest>", "id": 7}.
// A change that does not read leaves colas as it was.
bool leerCambio(const Json& j, Colas& colas) {
  if (!j.is_object() || !entero(j, "id")) return false;
  const std::int64_t id = j["id"].get<std::int64_t>();
  const bool alta = j.contains("+");
  const char* campo = alta ? "+" : "-";
  if (!j.contains(campo) || !j[campo].is_string()) return false;
  if (alta && !entero(j, "hora")) return false;
  auto& lista = colas[j[campo].get<std::string>()];
  std::erase_if(lista, [&](const auto& e) { return e.first == id; });
  if (alta) {
    lista.emplace_back(id, j["hora"].get<std::int64_t>());
    // As in memory: a long-lived journal must not grow the list beyond the bound.
    if (lista.size() > kMaxImpresos) lista.erase(lista.begin());
  }
  return true;
}

enum class Lectura {
  Entera,
  Cortada,  // the last line unfinished (a cut during an append it never synced): dropped
  Danada,   // a line before the last does not read: colas holds what the lines before it said
};

// The record first, then changes.
Lectura leerDiario(std::string_view texto, Colas& colas) {
  bool primera = true;
  while (!texto.empty()) {
    const size_t fin = texto.find('\n');
    const std::string_view linea = texto.substr(0, fin);
    texto = fin == std::string_view::npos ? std::string_view() : texto.substr(fin + 1);
    auto j = analizarJson(std::string(linea));
    const bool vale = j && (primera ? leerTodo(*j, colas) : leerCambio(*j, colas));
    if (!vale) {
      if (primera) colas.clear();
      return primera || fin != std::string_view::npos ? Lectura::Danada : Lectura::Cortada;
    }
    primera = false;
  }
  return primera ? Lectura::Danada : Lectura::Entera;
}

std::string cambio(const char* tipo, const std::string& cola, std::int64_t id,
                   std::optional<std::int64_t> hora) {
  Json j{{tipo, cola}, {"id", id}};
  if (hora) j["hora"] = *hora;
  return j.dump() + "\n";
}

}  // namespace

std::unique_ptr<Impresos> Impresos::Nuevos(std::string ruta, Reloj& reloj, Disco& disco) {
  std::unique_ptr<Impresos> r(new Impresos(std::move(ruta), reloj, disco));
  if (!r->ruta_.empty()) r->cargar();
  return r;
}

Impresos::~Impresos() {
  if (diario_) (void)disco_.Cerrar(*diario_);
}

void Impresos::cargar() {
  const auto texto = LeerArchivo(ruta_, disco_);
  if (!texto && es(texto.error(), NoExiste())) return;
  Colas leidas;
  const Lectura lectura = texto ? leerDiario(*texto, leidas) : Lectura::Danada;
  std::size_t conservados = 0;
  for (auto& [cola, lista] : leidas) {
    if (lista.empty()) continue;
    auto& destino = colas_[cola];
    for (const auto& [id, hora] : lista) destino.push_back(Entrada{id, hora});
    conservados += lista.size();
  }
  podar();
  if (lectura == Lectura::Cortada) {
    Registrar("impresos: {} acababa en una línea a medias, de antes de un corte; se descarta",
              ruta_);
  }
  if (lectura != Lectura::Danada) return;
  // Losing the jobs it held risks a duplicate for each; refusing to start would stop all
  // printing. What the lines before the damage said is kept, and the file stays for
  // whoever looks into it (the next write makes a sound one).
  const std::string aparte = ruta_ + ".roto";
  const auto movido = MoverArchivo(ruta_, aparte, disco_);
  Registrar("impresos: {} no se puede leer ({}); {}{}", ruta_,
            texto ? "contenido no válido" : texto.error().Mensaje(),
            conservados == 0
                ? std::string("se empieza de cero")
                : fmt::format("se conservan los {} trabajos anotados antes del daño", conservados),
            movido ? ", el archivo queda en " + aparte : "");
}

void Impresos::podar() {
  const std::int64_t ahora = segundos(reloj_.AhoraPared());
  const std::int64_t vida = std::chrono::duration_cast<std::chrono::seconds>(kVidaImpreso).count();
  for (auto c = colas_.begin(); c != colas_.end();) {
    auto& lista = c->second;
    // Either way: a wall clock put back by days must not keep an entry for ever.
    // Nothing to write: reading the file back prunes the same entries.
    std::erase_if(lista, [&](const Entrada& e) { return std::llabs(ahora - e.hora) > vida; });
    if (lista.size() > kMaxImpresos) lista.erase(lista.begin(), lista.end() - kMaxImpresos);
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
  return std::any_of(c->second.begin(), c->second.end(),
                     [&](const Entrada& e) { return e.id == id; });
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
  const std::int64_t hora = segundos(reloj_.AhoraPared());
  lista.push_back(Entrada{id, hora});
  podar();
  return escribir(cambio("+", *k, id, hora));
}

void Impresos::Quitar(const Config& cola, std::int64_t id) {
  const auto k = clave(cola);
  if (!k) return;
  const auto c = colas_.find(*k);
  if (c == colas_.end()) return;
  if (std::erase_if(c->second, [&](const Entrada& e) { return e.id == id; }) > 0) {
    porEscribir_ += cambio("-", *k, id, std::nullopt);
  }
  if (c->second.empty()) colas_.erase(c);
}

Hecho Impresos::Guardar() {
  podar();
  if (porEscribir_.empty()) return {};
  return escribir({});
}

Hecho Impresos::escribir(const std::string& lineas) {
  if (ruta_.empty()) {
    porEscribir_.clear();
    return {};
  }
  if (!diario_ || lineas_ >= kLineasDiario) return reescribir();
  std::string datos = porEscribir_ + lineas;
  const int nuevas = static_cast<int>(std::count(datos.begin(), datos.end(), '\n'));
  auto r = disco_.Escribir(*diario_, datos);
  if (r) r = disco_.Sincronizar(*diario_);
  if (!r) {
    // What reached the file is unknown, perhaps half a line: the next write starts it afresh.
    (void)disco_.Cerrar(*diario_);
    diario_.reset();
    return envolver("impresos", r.error());
  }
  porEscribir_.clear();
  lineas_ += nuevas;
  return {};
}

Hecho Impresos::reescribir() {
  if (diario_) {
    (void)disco_.Cerrar(*diario_);
    diario_.reset();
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
  if (auto r = ReemplazarArchivo(ruta_, j.dump() + "\n", 0600, disco_); !r)
    return envolver("impresos", r.error());
  porEscribir_.clear();
  lineas_ = 1;
  // The record is durable now; without the journal open, the next write replaces it again.
  if (auto f = disco_.Anexar(ruta_, 0600)) diario_ = std::move(*f);
  return {};
}

}  // namespace bv
