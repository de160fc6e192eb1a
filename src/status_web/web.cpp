#include "status_web/web.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <kainjow/mustache.hpp>

#include "base/aleatorio.h"
#include "base/diario.h"
#include "base/json.h"
#include "http/peticiones.h"
#include "print_agent/config.h"
#include "resources/recursos.h"
#include "status_web/tablets.h"

namespace bv {

namespace mustache = kainjow::mustache;

std::unique_ptr<Web> NuevaWeb(Bucle& b, Impresoras& i, std::string rutaCfg, std::string version,
                              Reloj& reloj) {
  return std::make_unique<Web>(b, i, std::move(rutaCfg), std::move(version), reloj);
}

Web::Web(Bucle& b, Impresoras& i, std::string rutaCfg, std::string version, Reloj& reloj)
    : b_(b),
      i_(i),
      rutaCfg_(std::move(rutaCfg)),
      version_(std::move(version)),
      reloj_(reloj),
      csrf_(aleatorio(16)) {}

void Web::aviso(std::string mensaje, bool esError) {
  Llave l(aviso_mu_);
  mensaje_ = std::move(mensaje);
  esError_ = esError;
}

void Web::ServeHTTP(Intercambio& x) {
  const CabecerasEntrantes& p = x.Peticion();
  // Only names of this computer's loopback as the browser typed them: a page of another
  // site that got a name resolving to 127.0.0.1 (DNS rebinding) sends its own name here.
  const std::string_view host = vista(p[http::field::host]);
  if (!host.starts_with("127.0.0.1:") && !host.starts_with("localhost:")) {
    (void)x.Responder(textoPlano(p, http::status::forbidden, "Prohibido"));
    return;
  }
  const std::string ruta = rutaDe(p);
  if (ruta == "/directo") {
    (void)x.Responder(directo(x));
    return;
  }
  if (ruta == "/abrir") {
    if (local_ != nullptr && local_->Listo()) {
      (void)x.Responder(
          redirigir(p, http::status::see_other, fmt::format("http://localhost:{}", local_->PuertoWeb())));
    } else {
      (void)x.Responder(redirigir(p, http::status::see_other, "/?abrir=1"));
    }
    return;
  }
  if (ruta == "/estado.json" && p.method() == http::verb::get) {
    (void)x.Responder(enVivo(p));
    return;
  }
  if (p.method() != http::verb::post) {
    (void)x.Responder(pagina(p));
    return;
  }
  auto cuerpo = x.LeerHasta(kMaxFormulario);
  if (!cuerpo) {
    (void)x.Responder(textoPlano(p, http::status::bad_request, "Petición no válida"));
    return;
  }
  if (cuerpo->demasiado) {
    (void)x.Responder(textoPlano(p, http::status::payload_too_large, "Petición demasiado grande"));
    return;
  }
  PeticionEntrante completa(p);
  completa.body() = std::move(cuerpo->datos);
  (void)x.Responder(formulario(completa, ruta));
}

RespuestaSaliente Web::formulario(const PeticionEntrante& p, const std::string& ruta) {
  const Pares campos = formularioDe(p);
  if (!igualesEnTiempoConstante(valor(campos, "csrf"), csrf_)) {
    return textoPlano(p, http::status::forbidden, "La página ha caducado: recárgala");
  }
  if (ruta == "/codigo") {
    auto cfg = LeerCodigo(valor(campos, "codigo"));
    Hecho guardado = cfg ? GuardarConfig(rutaCfg_, cfg->URL, cfg->Token) : Hecho(cfg.error());
    if (!guardado) {
      // Shown beside the form at once, so the user can correct the code.
      aviso(guardado.error().Mensaje(), true);
      return pagina(p, true);
    }
    b_.Conectar(*cfg);
    aviso("Conectado con " + cfg->URL + ". Los tickets saldrán solos.", false);
  } else if (ruta == "/prueba") {
    std::string impresora = valor(campos, "impresora");
    if (impresora.empty()) impresora = i_.Predeterminada();
    // A printer in trouble takes the ticket and keeps it: the owner must know why nothing
    // comes out, and what to see to.
    const std::string problema = i_.Aviso(impresora);
    const Hecho r = i_.Imprimir(impresora, pruebaLocal(impresora, reloj_.AhoraPared()));
    // Among the last jobs and in the log, as any other print: whoever helps sees it there.
    b_.Anotar(Registro{reloj_.AhoraPared(), 0, "prueba", impresora, r.ok(),
                       r ? std::string() : r.error().Mensaje(), false, r ? problema : std::string()});
    if (!r) {
      aviso("No se pudo imprimir en " + impresora + ": " + r.error().Mensaje() +
                (problema.empty() ? "" : " (" + problema + ")"),
            true);
    } else if (!problema.empty()) {
      aviso("Prueba enviada a " + impresora + ", pero la impresora avisa: " + problema +
                ". Saldrá en cuanto se resuelva.",
            true);
    } else {
      aviso("Prueba enviada a " + impresora + ".", false);
    }
  } else if (ruta == "/tablets") {
    if (local_ != nullptr) {
      if (auto r = local_->PermitirTablets(); !r) {
        aviso("No se ha podido abrir el cortafuegos: " + r.error().Mensaje(), true);
      } else {
        aviso(textosTablets().listo, false);
      }
    }
  } else if (ruta == "/detectar") {
    b_.Detectar();
    aviso("Buscando impresoras…", false);
  }
  return redirigir(p, http::status::see_other, "/");
}

namespace {

std::string hora(Pared t) {
  try {
    return fmt::format("{:%H:%M:%S}", fmt::localtime(std::chrono::system_clock::to_time_t(t)));
  } catch (const fmt::format_error&) {
    return "--:--:--";
  }
}

// A job's outcome as its row says it.
struct Desenlace {
  std::string texto;
  bool bien;
};

Desenlace resultadoDe(const Registro& r) {
  if (r.YaImpreso) return {"Ya impreso: no se vuelve a imprimir", true};
  if (!r.Ok) return {r.Error, false};
  if (!r.Aviso.empty()) return {"En espera en la impresora: " + r.Aviso, false};
  return {"Impreso", true};
}

// Sections test truthiness; an empty text would still count as true, so such keys are left
// out instead.
void siHay(mustache::data& d, const std::string& clave, const std::string& valor) {
  if (!valor.empty()) d.set(clave, valor);
}

}  // namespace

RespuestaSaliente Web::enVivo(const CabecerasEntrantes& p) {
  const Estado e = b_.Estado();
  auto lista = i_.Lista();
  const std::string pred = i_.Predeterminada();
  Json v = Json::object();
  v["conectado"] = e.Conectado;
  if (local_ != nullptr) {
    const EstadoLocal el = local_->Estado();
    v["listo"] = local_->Listo();
    v["error"] = el.Error;
    std::vector<PiezaLocal> piezas = el.Piezas;
    std::stable_sort(piezas.begin(), piezas.end(),
                     [](const PiezaLocal& a, const PiezaLocal& b) { return a.Nombre < b.Nombre; });
    Json lp = Json::array();
    for (const auto& pieza : piezas) lp.push_back({{"nombre", pieza.Nombre}, {"texto", pieza.Texto}});
    v["piezas"] = std::move(lp);
  }
  Json li = Json::array();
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
    const Desenlace res = resultadoDe(r);
    lt.push_back({{"hora", hora(r.Hora)},
                  {"destino", r.Destino},
                  {"impresora", r.Impresora},
                  {"resultado", res.texto},
                  {"bien", res.bien}});
  }
  v["trabajos"] = std::move(lt);
  RespuestaSaliente r = respuesta(p, http::status::ok, "application/json; charset=utf-8",
                                  v.dump(-1, ' ', false, Json::error_handler_t::replace));
  r.set(http::field::cache_control, "no-store");
  r.set("X-Content-Type-Options", "nosniff");
  return r;
}

RespuestaSaliente Web::pagina(const CabecerasEntrantes& p, bool conCodigo) {
  const Estado e = b_.Estado();
  auto lista = i_.Lista();
  const std::vector<Impresora> impresoras = lista ? std::move(*lista) : std::vector<Impresora>{};
  const std::string pred = i_.Predeterminada();
  const std::string conexion = b_.Direccion();
  const Pares consulta = consultaDe(p);
  const bool abrir = valor(consulta, "abrir") == "1";
  // Opened from the first-run page's link: moving back there would bounce between the two.
  const bool quedarse = valor(consulta, "quedarse") == "1";
  std::string mensaje;
  bool esError;
  {
    Llave l(aviso_mu_);
    mensaje = std::move(mensaje_);
    esError = esError_;
    mensaje_.clear();
    esError_ = false;
  }

  mustache::data d;
  d.set("titulo", local_ != nullptr ? "Brevanto TPV" : "Impresión · Brevanto");
  d.set("csrf", csrf_);
  d.set("version", version_);
  siHay(d, "mensaje", mensaje);
  d.set("esError", esError);

  if (local_ != nullptr) {
    const EstadoLocal el = local_->Estado();
    const bool listo = local_->Listo();
    const std::string url = fmt::format("http://localhost:{}", local_->PuertoWeb());
    mustache::data l;
    l.set("url", url);
    l.set("listo", listo);
    siHay(l, "errorArranque", el.Error);
    l.set("preparando", !listo && el.Error.empty());
    std::vector<PiezaLocal> piezas = el.Piezas;
    std::stable_sort(piezas.begin(), piezas.end(),
                     [](const PiezaLocal& a, const PiezaLocal& b) { return a.Nombre < b.Nombre; });
    mustache::data lp{mustache::data::type::list};
    for (const auto& pieza : piezas) {
      mustache::data fila;
      fila.set("nombre", pieza.Nombre);
      fila.set("texto", pieza.Texto);
      lp.push_back(fila);
    }
    l.set("hayPiezas", !piezas.empty());
    l.set("piezas", lp);
    const std::vector<std::string> red = local_->DireccionesRed();
    if (!red.empty()) {
      l.set("primeraRed", red.front());
      siHay(l, "nombreRed", local_->NombreRed());
      mustache::data otras{mustache::data::type::list};
      for (size_t k = 1; k < red.size(); ++k) otras.push_back(mustache::data(red[k]));
      l.set("otrasRedes", otras);
    }
    d.set("local", l);
    d.set("urlLocal", url);
    if (el.Error.empty() && !listo) d.set("refrescar", abrir ? "3;url=/?abrir=1" : "3");
    d.set("bienvenida", listo && !quedarse && (!local_->Instalado() || abrir));
    d.set("tablets", textosTablets().pregunta);
    // The print loop links itself to this computer's POS once it is installed; a code pasted
    // below points it at another POS instead, and then the page speaks as the agent's does.
    const bool propio = conexion.empty() || conexion == fmt::format("http://127.0.0.1:{}", local_->PuertoWeb());
    d.set("enlacePropio", propio);
    d.set("enlaceOtro", !propio);
    d.set("errorEnlace", propio && !e.Conectado && !e.Error.empty());
    d.set("esperaEnlace", propio && !e.Conectado && e.Error.empty());
  } else {
    d.set("enlaceOtro", true);
  }
  d.set("abrirCodigo", conCodigo);

  d.set("conectado", e.Conectado);
  d.set("conexion", conexion);
  d.set("sinConectar", !e.Conectado && !conexion.empty());
  d.set("sinCodigo", !e.Conectado && conexion.empty());
  siHay(d, "errorCola", e.Error);

  // The same summary the page's script makes of the live view, to notice another list.
  std::string resumen;
  for (const auto& imp : impresoras) {
    if (!resumen.empty()) resumen += '\n';
    resumen += fmt::format("{}|{}|{}|{}", imp.Nombre, imp.Ancho, imp.Nombre == pred ? 1 : 0, imp.Aviso);
  }
  d.set("listaImpresoras", resumen);
  mustache::data li{mustache::data::type::list};
  for (const auto& imp : impresoras) {
    mustache::data fila;
    fila.set("nombre", imp.Nombre);
    fila.set("predeterminada", imp.Nombre == pred);
    if (imp.Ancho != 0) fila.set("ancho", std::to_string(imp.Ancho));
    siHay(fila, "aviso", imp.Aviso);
    li.push_back(fila);
  }
  d.set("hayImpresoras", !impresoras.empty());
  d.set("impresoras", li);

  mustache::data lt{mustache::data::type::list};
  for (const auto& r : e.Trabajos) {
    mustache::data fila;
    fila.set("hora", hora(r.Hora));
    fila.set("destino", r.Destino);
    fila.set("impresora", r.Impresora);
    const Desenlace res = resultadoDe(r);
    fila.set("resultado", res.texto);
    fila.set("bien", res.bien);
    lt.push_back(fila);
  }
  d.set("hayTrabajos", !e.Trabajos.empty());
  d.set("trabajos", lt);

  // Parsed once; each render works on its own copy, as rendering is not const.
  static const mustache::mustache kPlantilla{std::string(recursos::kPaginaEstado)};
  mustache::mustache plantilla = kPlantilla;
  std::string html = plantilla.render(d);
  if (!plantilla.is_valid()) {
    Registrar("página de estado: {}", plantilla.error_message());
    return textoPlano(p, http::status::internal_server_error, "Error interno");
  }
  RespuestaSaliente r = respuesta(p, http::status::ok, "text/html; charset=utf-8", std::move(html));
  r.set("X-Frame-Options", "DENY");
  return r;
}

}  // namespace bv
