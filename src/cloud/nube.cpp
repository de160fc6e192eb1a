#include "cloud/nube.h"

#include <fmt/format.h>

#include "base/cripto.h"
#include "base/entorno.h"
#include "base/json.h"
#include "base/texto.h"
#include "http/cliente.h"
#include "http/formulario.h"

#ifndef BV_NUBE_PREDETERMINADA
#error "BV_NUBE_PREDETERMINADA must name the default cloud address"
#endif

namespace bv {
namespace {

std::string hostDe(std::string_view url) {
  if (const auto p = url.find("://"); p != std::string_view::npos) url.remove_prefix(p + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const auto arroba = url.rfind('@'); arroba != std::string_view::npos) {
    url.remove_prefix(arroba + 1);
  }
  // The host without a port; a bracketed IPv6 literal keeps its brackets.
  const auto cierre = url.rfind(']');
  const auto dospuntos = url.rfind(':');
  if (dospuntos != std::string_view::npos &&
      (cierre == std::string_view::npos || dospuntos > cierre)) {
    url = url.substr(0, dospuntos);
  }
  return std::string(url);
}

// Mixed into the computer identifier so that the cloud never learns the machine's own
// identifier (and other programs hashing it get other values). Never change it: every
// linked computer would look new to the cloud.
constexpr std::string_view kPrefijoHuella = "brevanto-tpv-equipo:";

// The first bytes of the reply; reading stops at the cut.
class Principio final : public ClienteHttp::Receptor {
 public:
  bool Cabeza(long codigo, long long /*largo*/) override {
    cabeza = true;
    estado = codigo;
    return true;
  }
  bool Trozo(std::string_view datos) override {
    texto.append(datos.substr(0, kMaxRespuestaNube - texto.size()));
    return texto.size() < kMaxRespuestaNube;
  }
  bool cabeza = false;
  long estado = 0;
  std::string texto;
};

// Keys match without regard to case, as the cloud's other readers do; a value of the wrong
// type makes the whole reply invalid.
Hecho leerCuenta(const Json& j, CuentaNube& c) {
  const CamposJson campos(j);
  for (auto r : {campos.Texto("slug", c.Slug), campos.Texto("nombre", c.Nombre),
                 campos.Texto("tipo", c.Tipo), campos.Texto("email", c.Email),
                 campos.Logico("datos_nube", c.DatosNube)}) {
    if (!r) return r;
  }
  return {};
}

}  // namespace

Resultado<RespuestaNube> decodificarRespuestaNube(std::string_view texto) {
  auto j = analizarJson(texto);
  if (!j) return j.error();
  RespuestaNube r;
  if (j->is_null()) return r;
  if (!j->is_object()) return Error("no es un objeto");
  const CamposJson campos(*j);
  if (auto t = campos.Texto("token", r.Token); !t) return t.error();
  if (auto e = campos.Texto("error", r.Error); !e) return e.error();
  const Json* cuenta = nullptr;
  for (auto it = j->begin(); it != j->end(); ++it) {
    if (minusculas(it.key()) == "cuenta") cuenta = &it.value();
  }
  if (cuenta != nullptr && !cuenta->is_null()) {
    if (!cuenta->is_object()) return Error("cuenta no es un objeto");
    if (auto c = leerCuenta(*cuenta, r.Cuenta); !c) return c.error();
  }
  return r;
}

Error respuestaNoValida(long estado) {
  return Error(fmt::format("respuesta no válida de {} (HTTP {})", hostNube(), estado));
}

Resultado<RespuestaNube> pedirNube(const std::map<std::string, std::string>& campos,
                                   std::chrono::milliseconds tiempo) {
  ClienteHttp::Opciones o;
  o.total = tiempo;
  ClienteHttp http(o);
  PeticionHttp p = postNube("", "application/x-www-form-urlencoded");
  p.cuerpo = codificarFormulario(campos);
  Principio respuesta;
  auto estado = http.Recibir(p, respuesta);
  // A reply whose body broke off is still a reply: what arrived is decoded.
  if (!estado && !respuesta.cabeza) return sinConexionNube();
  auto r = decodificarRespuestaNube(respuesta.texto);
  if (!r) return respuestaNoValida(respuesta.estado);
  if (!r->Error.empty()) return Error(r->Error);
  r->Estado = respuesta.estado;
  return r;
}

std::string huellaDe(std::string_view id) {
  Sha256 h;
  h.Anadir(kPrefijoHuella);
  h.Anadir(recortarEspacios(id));
  auto d = h.Final();
  // Only a broken crypto library fails here; the cloud then refuses the empty identifier.
  return d ? hex(*d) : std::string();
}

std::string huellaEquipo() { return huellaDe(idMaquina()); }

std::string nube() {
  std::string v = variable("BV_NUBE");
  if (v.empty()) return BV_NUBE_PREDETERMINADA;
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

const std::string& nubePredeterminada() {
  static const std::string base = BV_NUBE_PREDETERMINADA;
  return base;
}

const std::string& hostNube() {
  static const std::string host = hostDe(BV_NUBE_PREDETERMINADA);
  return host;
}

PeticionHttp postNube(std::string_view consulta, std::string tipo) {
  PeticionHttp p;
  p.metodo = "POST";
  p.url = nube() + "/local.php" + std::string(consulta);
  p.cabeceras = {{"Content-Type", std::move(tipo)}};
  if (auto host = cabeceraHostNube()) p.cabeceras.emplace_back("Host", *host);
  return p;
}

std::optional<std::string> cabeceraHostNube() {
  if (variable("BV_NUBE").empty()) return std::nullopt;
  return hostNube();
}

const Error& sinConexionNube() {
  static const Error e =
      Error::Centinela("no hay conexión con " + hostNube() +
                       ": para registrar este ordenador hace falta internet (solo la primera vez)");
  return e;
}

}  // namespace bv
