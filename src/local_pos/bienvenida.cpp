#include "local_pos/bienvenida.h"

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/ip/address.hpp>
#include <kainjow/mustache.hpp>

#include <fmt/format.h>

#include "base/aleatorio.h"
#include "base/diario.h"
#include "base/texto.h"
#include "cloud/nube.h"
#include "http/peticiones.h"
#include "local_pos/ajustes.h"
#include "local_pos/aplicacion.h"
#include "local_pos/instalacion.h"
#include "resources/recursos.h"

namespace bv {
namespace {

namespace mustache = kainjow::mustache;

// A form of a few fields; anything larger is not ours.
constexpr size_t kMaxFormulario = 64 * 1024;

constexpr const char* kOcupado = "Ya se está preparando el TPV: espera un momento";
constexpr const char* kCaducada = "La página ha caducado: recárgala";

std::string campo(const CamposBienvenida& c, const std::string& clave) {
  const auto it = c.find(clave);
  return it == c.end() ? std::string() : it->second;
}

// Posts come from the page itself: the browser names the front door as their origin (or
// sends no Origin at all, as older ones do for same-origin posts). A page of any other site
// posting here, DNS tricks included, names its own.
bool origenPropio(const CabecerasEntrantes& p, int puerto) {
  const auto it = p.find("Origin");
  if (it == p.end()) return true;
  const std::string origen = minusculas(vista(it->value()));
  const std::string sufijo = ":" + std::to_string(puerto);
  return origen == "http://localhost" + sufijo || origen == "http://127.0.0.1" + sufijo ||
         origen == "http://[::1]" + sufijo;
}

std::string pagina(const CamposBienvenida& campos, const std::string& modo,
                   const std::string& error, bool local, const std::string& nombreRed,
                   int puertoEstado) {
  mustache::data d;
  d.set("puertoEstado", std::to_string(puertoEstado));
  if (!local && !nombreRed.empty()) d.set("nombreRed", nombreRed);
  d.set("entrar", modo == "entrar");
  d.set("registrar", modo == "registrar");
  d.set("nombre", campo(campos, "nombre"));
  d.set("email", campo(campos, "email"));
  std::string tipo = campo(campos, "tipo");
  if (tipo.empty()) tipo = "restaurante";
  mustache::data tipos{mustache::data::type::list};
  for (const auto& [clave, etiqueta] : tiposNegocio()) {
    mustache::data t;
    t.set("clave", clave);
    t.set("etiqueta", etiqueta);
    t.set("elegido", clave == tipo);
    tipos.push_back(t);
  }
  d.set("tipos", tipos);
  if (!error.empty()) d.set("error", error);
  d.set("local", local);
  d.set("csrf", fichaBienvenida());
  d.set("hostNube", hostNube());
  // The links lead to the cloud the program talks to: with any other, they would be dead.
  d.set("nube", nube());
  // Parsed once; each render works on its own copy, as rendering is not const.
  static const mustache::mustache kPlantilla{std::string(recursos::kPaginaBienvenida)};
  mustache::mustache plantilla = kPlantilla;
  return plantilla.render(d);
}

}  // namespace

const std::map<std::string, std::string>& tiposNegocio() {
  static const std::map<std::string, std::string> tipos{{"restaurante", "Bar / restaurante"},
                                                        {"peluqueria", "Peluquería"},
                                                        {"comercio", "Comercio / supermercado"}};
  return tipos;
}

bool esEsteOrdenador(std::string_view cliente) {
  // "[ip]:port", or "ip:port" with an IPv6 address unbracketed as our server writes it: the
  // port is always after the last colon.
  std::string_view host;
  if (cliente.starts_with('[')) {
    const auto cierre = cliente.find("]:");
    if (cierre == std::string_view::npos) return false;
    host = cliente.substr(1, cierre - 1);
  } else {
    const auto ultimo = cliente.rfind(':');
    if (ultimo == std::string_view::npos) return false;
    host = cliente.substr(0, ultimo);
  }
  boost::system::error_code ec;
  const auto a = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return false;
  if (a.is_v4()) return a.to_v4().is_loopback();
  const auto v6 = a.to_v6();
  if (v6.is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).is_loopback();
  return v6.is_loopback();
}

const std::string& fichaBienvenida() {
  static const std::string ficha = aleatorio(16);
  return ficha;
}

Resultado<std::string> vincular(const Vinculo& v, const std::string& modo,
                                const CamposBienvenida& campos) {
  const std::string password = campo(campos, "password");
  std::map<std::string, std::string> form{
      {"accion", modo},
      {"email", std::string(recortarEspacios(campo(campos, "email")))},
      {"password", password},
      {"equipo", huellaEquipo()},
      {"nombre_equipo", nombreEquipo()},
  };
  if (modo == "registrar") {
    form["nombre"] = std::string(recortarEspacios(campo(campos, "nombre")));
    form["tipo"] = campo(campos, "tipo");
    form["acepto"] = campo(campos, "acepto");
  }
  auto r = pedirNube(form);
  if (!r) return r.error();
  // Without a token the computer could never back up to the account.
  if (r->Token.empty()) return respuestaNoValida(r->Estado);
  v.ajustes.CambiarCfg([&](LocalCfg& cfg) { cfg.Token = r->Token; });
  // The token stays in memory when it cannot be saved; the next save takes it along.
  (void)v.ajustes.Guardar();
  Registrar("Equipo vinculado a la cuenta de {} ({})", primeraLinea(r->Cuenta.Email),
            modo == "registrar" ? "cuenta nueva" : "cuenta existente");

  if (!v.app.Instalado() && modo == "entrar" && r->Cuenta.DatosNube &&
      campo(campos, "traer") == "1") {
    if (auto t = traer(v.app, v.php, v.maria, r->Cuenta.Email, password); !t) {
      Registrar("No se han podido traer los datos de la nube: {}", t.error().Mensaje());
      return envolver("no se han podido traer tus datos de la nube", t.error());
    }
    Registrar("Datos traídos de la nube e instalados");
    return std::string("/login");
  }
  if (v.app.Instalado()) return std::string("/");
  auto codigo = instalar(v.app, v.php, v.maria,
                         {r->Cuenta.Nombre, r->Cuenta.Email, password, r->Cuenta.Tipo});
  if (!codigo) return envolver("no se ha podido preparar el TPV", codigo.error());
  Registrar("TPV instalado para {}", primeraLinea(r->Cuenta.Nombre));
  return "/Tpv?entrar=" + *codigo;
}

void bienvenida(const Vinculo& v, Intercambio& x, Cerrojo& cerrojoInstalacion) {
  const CabecerasEntrantes& p = x.Peticion();
  const bool post = p.method() == http::verb::post;
  CamposBienvenida campos;
  if (post) {
    auto cuerpo = x.LeerHasta(kMaxFormulario);
    if (!cuerpo) {
      (void)x.Responder(textoPlano(p, http::status::bad_request, "Petición no válida"));
      return;
    }
    if (cuerpo->demasiado) {
      (void)x.Responder(
          textoPlano(p, http::status::payload_too_large, "Petición demasiado grande"));
      return;
    }
    PeticionEntrante completa(p);
    completa.body() = std::move(cuerpo->datos);
    // The first value of a field counts.
    for (auto& [nombre, valor] : formularioDe(completa))
      campos.emplace(std::move(nombre), std::move(valor));
  }
  const std::string modo = campo(campos, "modo") == "registrar" ? "registrar" : "entrar";
  const bool deAqui = esEsteOrdenador(x.Cliente());
  std::string error;
  if (post && deAqui && rutaDe(p) == "/bienvenida") {
    if (!igualesEnTiempoConstante(campo(campos, "csrf"), fichaBienvenida()) ||
        !origenPropio(p, v.ajustes.inicial().PuertoWeb)) {
      error = kCaducada;
    } else if (cerrojoInstalacion.try_lock()) {
      Resultado<std::string> destino = std::string();
      {
        LlaveTomada cerrojo(cerrojoInstalacion);
        destino = vincular(v, modo, campos);
      }
      if (destino) {
        (void)x.Responder(redirigir(p, http::status::see_other, *destino));
        return;
      }
      error = destino.error().Mensaje();
    } else {
      error = kOcupado;
    }
  }
  auto r = respuesta(p, http::status::ok, "text/html; charset=utf-8",
                     pagina(campos, modo, error, deAqui,
                            v.nombreRed ? v.nombreRed() : std::string(), v.puertoEstado));
  r.set(http::field::cache_control, "no-store");
  (void)x.Responder(std::move(r));
}

}  // namespace bv
