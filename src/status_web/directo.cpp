// "/directo": a POS page of the configured origin prints through the agent without the
// queue, with cross-origin requests.
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/json.h"
#include "http/peticiones.h"
#include "status_web/web.h"

namespace bv {
namespace {

constexpr size_t kMaxCuerpo = 1048576;

// One JSON value from the start of the body, read from its first MiB only; what follows the
// value is not looked at. Errors as exceptions never leave this function.
std::optional<Json> unValor(std::string_view cuerpo) {
  cuerpo = cuerpo.substr(0, kMaxCuerpo);
  Json resultado;
  nlohmann::detail::json_sax_dom_parser<Json> sax(resultado, false);
  try {
    if (!Json::sax_parse(cuerpo.begin(), cuerpo.end(), &sax, nlohmann::detail::input_format_t::json,
                         false) ||
        sax.is_errored()) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return resultado;
}

RespuestaSaliente json(const PeticionEntrante& p, http::status estado, const Json& j) {
  return respuesta(p, estado, "application/json",
                   j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace

RespuestaSaliente Web::directo(const PeticionEntrante& p) {
  const std::string origen = b_.Origen();
  const std::string_view pedido = vista(p[http::field::origin]);
  if (origen.empty() || p.find(http::field::origin) == p.end() || pedido != origen) {
    return textoPlano(p, http::status::forbidden, "Prohibido");
  }
  const auto conCors = [&](RespuestaSaliente r) {
    r.set(http::field::access_control_allow_origin, origen);
    r.set(http::field::vary, "Origin");
    r.set(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
    r.set(http::field::access_control_allow_headers, "Content-Type");
    r.set("Access-Control-Allow-Private-Network", "true");
    if (r.find(http::field::content_type) == r.end()) r.set(http::field::content_type, "application/json");
    return r;
  };
  const std::string_view metodo = vista(p.method_string());
  if (metodo == "OPTIONS") return conCors(respuesta(p, http::status::no_content, "", ""));
  if (metodo == "GET") {
    Json j = Json::object();
    j["ok"] = true;
    j["predeterminada"] = i_.Predeterminada();
    j["version"] = version_;
    return conCors(json(p, http::status::ok, j));
  }
  if (metodo != "POST") return conCors(textoPlano(p, http::status::method_not_allowed, "Método no permitido"));

  const auto valorJson = unValor(p.body());
  std::string impresora, escpos;
  if (!valorJson || !valorJson->is_object() || !CamposJson(*valorJson).Texto("impresora", impresora) ||
      !CamposJson(*valorJson).Texto("escpos", escpos)) {
    return conCors(textoPlano(p, http::status::bad_request, R"({"error":"petición no válida"})"));
  }
  const auto datos = decodificarBase64(escpos, Base64::Estandar);
  if (!datos || datos->empty()) {
    return conCors(textoPlano(p, http::status::bad_request, R"({"error":"ticket no válido"})"));
  }
  if (impresora.empty()) impresora = i_.Predeterminada();
  const Hecho impreso = i_.Imprimir(impresora, *datos);
  b_.Anotar(Registro{reloj_.AhoraPared(), 0, "sin conexión", impresora, impreso.ok(),
                     impreso ? std::string() : impreso.error().Mensaje()});
  if (!impreso) {
    Json j = Json::object();
    j["error"] = impreso.error().Mensaje();
    return conCors(json(p, http::status::bad_gateway, j));
  }
  return conCors(json(p, http::status::ok, Json{{"ok", true}}));
}

}  // namespace bv
