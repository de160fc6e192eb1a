#include "print_agent/cliente.h"

#include <fmt/format.h>

#include "base/json.h"

namespace bv {

const bv::Error& CodigoRechazado() {
  static const bv::Error e = bv::Error::Centinela(
      "el código de conexión ya no vale: pega el código nuevo de Configuración → Impresión");
  return e;
}

Resultado<Trabajo> leerTrabajo(std::string_view cuerpo) {
  const auto j = analizarJson(cuerpo);
  if (!j) return j.error();
  if (!j->is_object()) return bv::Error("se esperaba un objeto JSON");
  const CamposJson c(*j);
  Trabajo t;
  for (auto r :
       {c.Entero("id", t.ID), c.Texto("destino", t.Destino), c.Texto("impresora", t.Impresora),
        c.Entero("ancho", t.Ancho), c.Texto("escpos", t.Escpos)}) {
    if (!r) return r.error();
  }
  return t;
}

std::string Cliente::url(const Config& cfg, const std::string& version, const std::string& accion,
                         const Formulario& extra) {
  Formulario q{{"action", accion}, {"token", cfg.Token}, {"v", version}};
  for (const auto& [k, v] : extra) q[k] = v;
  return cfg.URL + "/Tpv?" + codificarFormulario(q);
}

Resultado<RespuestaHttp> Cliente::hacer(const PeticionHttp& p) {
  if (!http_) http_ = std::make_unique<ClienteHttp>(opcionesHttp_);
  auto r = http_->Hacer(p);
  if (!r) return envolver("sin conexión con el TPV", r.error());
  if (r->estado == 401) return CodigoRechazado();
  if (r->estado >= 300) return bv::Error(fmt::format("el TPV respondió {}", r->estado));
  return r;
}

bv::Hecho Cliente::post(const Config& cfg, const std::string& accion, const Formulario& extra,
                        const Formulario& campos) {
  PeticionHttp p;
  p.metodo = "POST";
  p.url = url(cfg, version_, accion, extra);
  p.cabeceras = {{"Content-Type", "application/x-www-form-urlencoded"}};
  p.cuerpo = codificarFormulario(campos);
  auto r = hacer(p);
  if (!r) return r.error();
  return {};
}

Resultado<std::optional<Trabajo>> Cliente::Siguiente() { return Siguiente(cfg_); }

Resultado<std::optional<Trabajo>> Cliente::Siguiente(const Config& cfg) {
  PeticionHttp p;
  p.url = url(cfg, version_, "print-next");
  auto r = hacer(p);
  if (!r) return r.error();
  if (r->estado == 204) return std::optional<Trabajo>();
  auto t = leerTrabajo(r->cuerpo);
  if (!t) return envolver("respuesta del TPV no válida", t.error());
  return std::optional<Trabajo>(std::move(*t));
}

bv::Hecho Cliente::Hecho(std::int64_t id) { return Hecho(cfg_, id); }

bv::Hecho Cliente::Error(std::int64_t id, const std::string& mensaje) {
  return Error(cfg_, id, mensaje);
}

bv::Hecho Cliente::Hecho(const Config& cfg, std::int64_t id) {
  return post(cfg, "print-done", {{"id", std::to_string(id)}}, {});
}

bv::Hecho Cliente::Error(const Config& cfg, std::int64_t id, const std::string& mensaje) {
  return post(cfg, "print-error", {{"id", std::to_string(id)}}, {{"error", mensaje}});
}

bv::Hecho Cliente::Informar(const std::vector<Impresora>& lista,
                            const std::string& predeterminada) {
  return Informar(cfg_, lista, predeterminada);
}

bv::Hecho Cliente::Informar(const Config& cfg, const std::vector<Impresora>& lista,
                            const std::string& predeterminada) {
  // An empty list travels as the literal null, as the POS expects.
  const std::string impresoras =
      lista.empty()
          ? "null"
          : nlohmann::ordered_json(lista).dump(-1, ' ', false, Json::error_handler_t::replace);
  return post(cfg, "print-impresoras", {},
              {{"impresoras", impresoras}, {"predeterminada", predeterminada}});
}

}  // namespace bv
