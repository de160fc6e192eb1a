/*
 * Gathers what the print loop, the printers and, where present, the local POS and the updater
 * report into one JSON object. estadoEnVivo asks each of them in turn, so the parts may be moments
 * apart, and leaves the wording of states, hours and job outcomes to the helpers before it.
 * Web::pagina takes hours and outcomes from the same helpers, so the HTML rows and the JSON agree.
 */
#include "status_web/vivo.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>

namespace bv {

const char* palabraDe(EstadoPieza e) {
  switch (e) {
    case EstadoPieza::Trabajando:
      return "trabajando";
    case EstadoPieza::Listo:
      return "listo";
    case EstadoPieza::Error:
      return "error";
    case EstadoPieza::Parado:
      return "parado";
  }
  // Reached only by a value outside the enum; with no default label, compilers can warn when a new
  // state lacks its case.
  return "trabajando";
}

std::string horaLocal(Pared t) {
  try {
    return fmt::format("{:%H:%M:%S}", fmt::localtime(std::chrono::system_clock::to_time_t(t)));
  } catch (const fmt::format_error&) {
    // fmt::localtime throws for a time it cannot convert; a bad timestamp then costs its own text,
    // not the whole page.
    return "--:--:--";
  }
}

// The order decides: an already printed job wins over the rest, and a failure over a printer
// warning. Ok with Aviso "sin papel" gives "En espera en la impresora: sin papel" and bien false.
Desenlace desenlaceDe(const Registro& r) {
  if (r.YaImpreso) return {"Ya impreso: no se vuelve a imprimir", true, "ya impreso"};
  if (!r.Ok) return {r.Error, false, "error"};
  if (!r.Aviso.empty()) return {"En espera en la impresora: " + r.Aviso, false, "en espera"};
  return {"Impreso", true, "impreso"};
}

namespace {

Json fechaONada(const std::optional<Pared>& t) { return t ? Json(fechaIso(*t)) : Json(nullptr); }

}  // namespace

Json estadoEnVivo(Bucle& bucle, Impresoras& i, LocalParaWeb* local, const std::string& version,
                  Pared ahora, const ActualizacionParaWeb* actualizacion) {
  const Estado e = bucle.Estado();
  auto lista = i.Lista();
  const std::string pred = i.Predeterminada();
  Json v = Json::object();
  v["version"] = version;
  v["ahora"] = fechaIso(ahora);
  v["conectado"] = e.Conectado;
  v["errorCola"] = e.Error;
  v["ultimoPaso"] = e.UltimoPaso == Pared{} ? Json(nullptr) : Json(fechaIso(e.UltimoPaso));
  if (actualizacion != nullptr) {
    const EstadoActualizacion a = actualizacion->Estado();
    v["actualizacion"] = {{"estado", a.estado}, {"texto", a.texto}, {"version", a.version}};
  }
  // In print agent mode these keys are absent, not null, so a reader must test for them.
  if (local != nullptr) {
    const EstadoLocal el = local->Estado();
    v["versionTPV"] = local->VersionTPV();
    v["listo"] = local->Listo();
    v["instalado"] = local->Instalado();
    v["error"] = el.Error;
    std::vector<PiezaLocal> piezas = el.Piezas;
    // Pieces with equal names keep the order the POS gave them.
    std::stable_sort(piezas.begin(), piezas.end(),
                     [](const PiezaLocal& x, const PiezaLocal& y) { return x.Nombre < y.Nombre; });
    Json lp = Json::array();
    for (const auto& pieza : piezas) {
      lp.push_back({{"nombre", pieza.Nombre},
                    {"texto", pieza.Texto},
                    {"estado", palabraDe(pieza.Estado)},
                    {"desde", fechaIso(pieza.Desde)}});
    }
    v["piezas"] = std::move(lp);
    v["copia"] = {{"ultimaBien", fechaONada(el.CopiaBien)},
                  {"ultimoError", fechaONada(el.CopiaError)}};
    v["tablets"] = {{"nombre", local->NombreRed()}, {"direcciones", local->DireccionesRed()}};
  }
  Json li = Json::array();
  // A failed listing leaves the array empty, the same as having no printers.
  if (lista) {
    for (const auto& imp : *lista) {
      li.push_back({{"nombre", imp.Nombre},
                    {"predeterminada", imp.Nombre == pred},
                    {"ancho", imp.Ancho},
                    {"aviso", imp.Aviso}});
    }
  }
  v["impresoras"] = std::move(li);
  Json lt = Json::array();
  for (const auto& r : e.Trabajos) {
    const Desenlace res = desenlaceDe(r);
    lt.push_back({{"hora", horaLocal(r.Hora)},
                  {"momento", fechaIso(r.Hora)},
                  {"id", r.ID},
                  {"destino", r.Destino},
                  {"impresora", r.Impresora},
                  {"estado", res.palabra},
                  {"resultado", res.texto},
                  {"bien", res.bien}});
  }
  v["trabajos"] = std::move(lt);
  return v;
}

}  // namespace bv
