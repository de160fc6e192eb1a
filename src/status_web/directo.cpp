// "/directo": a POS page of the configured origin prints through the agent without the
// queue, with cross-origin requests.
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/json.h"
#include "base/plegado.h"
#include "http/peticiones.h"
#include "status_web/directo.h"
#include "status_web/web.h"

namespace bv {
namespace {

constexpr size_t kMaxCuerpo = 1048576;

// The ticket's fields from one JSON value at the start of the body; what follows the value
// is not looked at. Keys match without regard to letter case and the last one wins, as
// everywhere else, but nothing is built from the keys that do not matter: a body of many
// keys costs one pass.
class LectorTicket final : public nlohmann::json_sax<Json> {
 public:
  // A field's last value: absent or null leave it unset; any type but text is an error.
  struct Campo {
    bool visto = false;
    bool valido = true;
    std::string texto;
  };
  Campo impresora, escpos;
  bool objeto = false;

  bool null() override { return valor(nullptr); }
  bool boolean(bool) override { return valor(nullptr, false); }
  bool number_integer(number_integer_t) override { return valor(nullptr, false); }
  bool number_unsigned(number_unsigned_t) override { return valor(nullptr, false); }
  bool number_float(number_float_t, const string_t&) override { return valor(nullptr, false); }
  bool string(string_t& s) override { return valor(&s); }
  bool binary(binary_t&) override { return valor(nullptr, false); }
  bool start_object(std::size_t) override {
    if (profundidad_ == 0) objeto = true;
    if (profundidad_ == 1) (void)valor(nullptr, false);
    ++profundidad_;
    return true;
  }
  bool end_object() override {
    --profundidad_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (profundidad_ == 1) (void)valor(nullptr, false);
    ++profundidad_;
    return true;
  }
  bool end_array() override {
    --profundidad_;
    return true;
  }
  bool key(string_t& k) override {
    if (profundidad_ == 1) {
      destino_ = igualesSinMayusculas(k, "impresora") ? &impresora
                 : igualesSinMayusculas(k, "escpos")  ? &escpos
                                                      : nullptr;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A value at the top level of the object, for the key just read. Null keeps the field as
  // it was.
  bool valor(std::string* texto, bool esNulo = true) {
    if (profundidad_ != 1 || destino_ == nullptr) return true;
    Campo& c = *destino_;
    destino_ = nullptr;
    if (texto != nullptr) {
      c = Campo{true, true, std::move(*texto)};
    } else if (!esNulo) {
      c = Campo{true, false, {}};
    }
    return true;
  }

  int profundidad_ = 0;
  Campo* destino_ = nullptr;
};

RespuestaSaliente json(const CabecerasEntrantes& p, http::status estado, const Json& j) {
  return respuesta(p, estado, "application/json",
                   j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace

Resultado<TicketDirecto> leerTicketDirecto(std::string_view datos) {
  LectorTicket lector;
  bool leido = false;
  try {
    leido = Json::sax_parse(datos.begin(), datos.end(), &lector,
                            nlohmann::detail::input_format_t::json, false);
  } catch (const std::exception&) {
    leido = false;
  }
  if (!leido || !lector.objeto || !lector.impresora.valido || !lector.escpos.valido) {
    return Error("petición no válida");
  }
  auto bytes = decodificarBase64(lector.escpos.texto, Base64::Estandar);
  if (!bytes || bytes->empty()) return Error("ticket no válido");
  return TicketDirecto{std::move(lector.impresora.texto), std::move(*bytes)};
}

RespuestaSaliente Web::directo(Intercambio& x) {
  const CabecerasEntrantes& p = x.Peticion();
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
    if (r.find(http::field::content_type) == r.end())
      r.set(http::field::content_type, "application/json");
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
  if (metodo != "POST")
    return conCors(textoPlano(p, http::status::method_not_allowed, "Método no permitido"));

  const auto malo = [&](const std::string& mensaje) {
    return conCors(textoPlano(p, http::status::bad_request, R"({"error":")" + mensaje + R"("})"));
  };
  // Only the first MiB is read, whatever the body declares; the rest is never taken in.
  auto cuerpo = x.LeerHasta(kMaxCuerpo);
  if (!cuerpo) return malo("petición no válida");
  auto ticket = leerTicketDirecto(std::string_view(cuerpo->datos).substr(0, kMaxCuerpo));
  if (!ticket) return malo(ticket.error().Mensaje());
  std::string impresora = std::move(ticket->impresora);
  if (impresora.empty()) impresora = i_.Predeterminada();
  const Hecho impreso = i_.Imprimir(impresora, ticket->bytes);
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
