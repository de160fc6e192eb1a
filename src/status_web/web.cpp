#include "status_web/web.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <kainjow/mustache.hpp>

#include "base/aleatorio.h"
#include "base/diario.h"
#include "base/disco.h"
#include "base/json.h"
#include "base/sistema.h"
#include "http/peticiones.h"
#include "print_agent/config.h"
#include "resources/recursos.h"
#include "status_web/informe.h"
#include "status_web/tablets.h"
#include "status_web/vivo.h"

namespace bv {

namespace mustache = kainjow::mustache;

std::unique_ptr<Web> NuevaWeb(Bucle& b, Impresoras& i, std::string rutaCfg, std::string version,
                              Reloj& reloj, LocalParaWeb* local,
                              ActualizacionParaWeb* actualizacion) {
  return std::make_unique<Web>(b, i, std::move(rutaCfg), std::move(version), reloj, local,
                               actualizacion);
}

Web::Web(Bucle& b, Impresoras& i, std::string rutaCfg, std::string version, Reloj& reloj,
         LocalParaWeb* local, ActualizacionParaWeb* actualizacion)
    : b_(b),
      i_(i),
      local_(local),
      actualizacion_(actualizacion),
      rutaCfg_(std::move(rutaCfg)),
      version_(std::move(version)),
      reloj_(reloj),
      csrf_(aleatorio(16)) {}

std::string conMayuscula(std::string texto) {
  if (texto.empty()) return texto;
  const auto c = static_cast<unsigned char>(texto[0]);
  if (c >= 'a' && c <= 'z') {
    texto[0] = static_cast<char>(c - 'a' + 'A');
  } else if (c == 0xC3 && texto.size() > 1) {
    // Latin-1's small letters à…þ (á, é, ñ…) are their capitals' code plus 0x20, in one byte
    // after 0xC3 in UTF-8; ÷ is the one sign among them.
    const auto d = static_cast<unsigned char>(texto[1]);
    if (d >= 0xA0 && d <= 0xBE && d != 0xB7) texto[1] = static_cast<char>(d - 0x20);
  }
  return texto;
}

void Web::aviso(std::string mensaje, bool esError, bool enCodigo) {
  Llave l(aviso_mu_);
  mensaje_ = conMayuscula(std::move(mensaje));
  esError_ = esError;
  enCodigo_ = enCodigo;
}

namespace {

// The paths of the page's forms; a GET of one of them shows the page.
bool esFormulario(const std::string& ruta) {
  return ruta == "/codigo" || ruta == "/prueba" || ruta == "/tablets" || ruta == "/detectar" ||
         ruta == "/informe" || ruta == "/actualizar";
}

}  // namespace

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
      (void)x.Responder(redirigir(p, http::status::see_other,
                                  fmt::format("http://localhost:{}", local_->PuertoWeb())));
    } else {
      (void)x.Responder(redirigir(p, http::status::see_other, "/?abrir=1"));
    }
    return;
  }
  if (ruta == "/estado.json" && p.method() == http::verb::get) {
    (void)x.Responder(enVivo(p));
    return;
  }
  // Decided before any body is read: a browser's guess (favicon.ico) or a mistyped address
  // is told so, rather than given the page as if it existed.
  if (ruta != "/" && !esFormulario(ruta)) {
    (void)x.Responder(textoPlano(p, http::status::not_found, "No encontrado"));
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
  if (!igualesEnTiempoConstante(valor(formularioDe(completa), "csrf"), csrf_)) {
    (void)x.Responder(textoPlano(p, http::status::forbidden, "La página ha caducado: recárgala"));
    return;
  }
  if (ruta == "/informe") {
    informe(x);
    return;
  }
  (void)x.Responder(formulario(completa, ruta));
}

namespace {

// "Se ha encontrado 1 impresora: X." and the like, for the owner who asked to look again.
std::string encontradas(const Resultado<std::vector<Impresora>>& lista) {
  if (!lista) return "No se han podido buscar las impresoras: " + lista.error().Mensaje();
  if (lista->empty()) {
    return "No se ha encontrado ninguna impresora. Conecta la impresora de tickets, enciéndela y "
           "vuelve a buscar.";
  }
  std::string nombres;
  for (const auto& imp : *lista) {
    if (!nombres.empty()) nombres += ", ";
    nombres += imp.Nombre;
  }
  if (lista->size() == 1) return "Se ha encontrado 1 impresora: " + nombres + ".";
  return fmt::format("Se han encontrado {} impresoras: {}.", lista->size(), nombres);
}

}  // namespace

RespuestaSaliente Web::formulario(const PeticionEntrante& p, const std::string& ruta) {
  const Pares campos = formularioDe(p);
  if (ruta == "/codigo") {
    auto cfg = LeerCodigo(valor(campos, "codigo"));
    Hecho guardado = cfg ? GuardarConfig(rutaCfg_, cfg->URL, cfg->Token) : Hecho(cfg.error());
    if (!guardado) {
      // Beside the form, after the redirect like every answer to a form: a reload then
      // shows the page rather than sending the code again.
      aviso(guardado.error().Mensaje(), true, true);
    } else {
      b_.Conectar(*cfg);
      aviso("Conectado con " + cfg->URL + ". Los tickets saldrán solos.", false);
    }
  } else if (ruta == "/prueba") {
    std::string impresora = valor(campos, "impresora");
    if (impresora.empty()) impresora = i_.Predeterminada();
    // A printer in trouble takes the ticket and keeps it: the owner must know why nothing
    // comes out, and what to see to.
    const std::string problema = i_.Aviso(impresora);
    const Hecho r = i_.Imprimir(impresora, pruebaLocal(impresora, reloj_.AhoraPared()));
    // Among the last jobs and in the log, as any other print: whoever helps sees it there.
    b_.Anotar(Registro{reloj_.AhoraPared(), 0, "prueba", impresora, r.ok(),
                       r ? std::string() : r.error().Mensaje(), false,
                       r ? problema : std::string()});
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
    // The loop reports the printers to the POS at its next step; the owner is told now what
    // this computer has.
    b_.Detectar();
    const auto lista = i_.Lista();
    aviso(encontradas(lista), !lista || lista->empty());
  } else if (ruta == "/actualizar") {
    const Hecho r = actualizacion_ != nullptr ? actualizacion_->AplicarYa()
                                              : Hecho(Error("este programa no se actualiza solo"));
    if (!r) {
      aviso(r.error().Mensaje(), true);
    } else {
      aviso("Instalando la actualización: el programa se para un momento y vuelve solo.", false);
    }
  }
  return redirigir(p, http::status::see_other, "/");
}

namespace {

// Sections test truthiness; an empty text would still count as true, so such keys are left
// out instead.
void siHay(mustache::data& d, const std::string& clave, const std::string& valor) {
  if (!valor.empty()) d.set(clave, valor);
}

// "20261218-1320": the local time in a file name.
std::string marcaDeArchivo(Pared t) {
  try {
    return fmt::format("{:%Y%m%d-%H%M}", fmt::localtime(std::chrono::system_clock::to_time_t(t)));
  } catch (const fmt::format_error&) {
    return "0";
  }
}

}  // namespace

RespuestaSaliente Web::enVivo(const CabecerasEntrantes& p) {
  const Json v = estadoEnVivo(b_, i_, local_, version_, reloj_.AhoraPared(), actualizacion_);
  RespuestaSaliente r = respuesta(p, http::status::ok, "application/json; charset=utf-8",
                                  v.dump(-1, ' ', false, Json::error_handler_t::replace));
  r.set(http::field::cache_control, "no-store");
  r.set("X-Content-Type-Options", "nosniff");
  return r;
}

void Web::informe(Intercambio& x) {
  const Pared ahora = reloj_.AhoraPared();
  std::string resumen = "Informe para soporte de Brevanto\n";
  resumen += "Hecho: " + fechaIso(ahora) + "\n";
  resumen += "Programa: " + version_ +
             (local_ != nullptr ? " (TPV en este ordenador)" : " (programa de impresión)") + "\n";
  if (local_ != nullptr) {
    const std::string tpv = local_->VersionTPV();
    resumen += "TPV: " + (tpv.empty() ? std::string("sin preparar") : tpv) + "\n";
  }
  resumen += "Sistema: " + nombreDelSistema() + "\n";
  if (auto libre = espacioLibre(carpetaDe(rutaCfg_))) {
    resumen +=
        fmt::format("Espacio libre en el disco de los datos: {} MB\n", *libre / (1024 * 1024));
  } else {
    resumen +=
        "Espacio libre en el disco de los datos: no se sabe (" + libre.error().Mensaje() + ")\n";
  }
  if (local_ != nullptr) {
    const std::string nombre = local_->NombreRed();
    resumen += "Tablets: " + (nombre.empty() ? std::string("sin nombre en la red") : nombre);
    for (const auto& d : local_->DireccionesRed()) resumen += " · " + d;
    resumen += "\n";
  }

  using Trato = ArchivoInforme::Trato;
  std::vector<ParteInforme> partes;
  partes.push_back({"resumen.txt", resumen, "", Trato::Cola, {}, 0});
  const Json estado = estadoEnVivo(b_, i_, local_, version_, ahora, actualizacion_);
  partes.push_back({"estado.json",
                    estado.dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                    "",
                    Trato::Cola,
                    {},
                    0});
  if (const std::string log = DiarioGlobal().Archivo(); !log.empty()) {
    // The older generation first, so that read in order the lines run on.
    partes.push_back({"agente.log.1", "", log + ".1", Trato::Cola, {}, 0});
    partes.push_back({"agente.log", "", log, Trato::Cola, {}, 0});
  }
  partes.push_back({"config.json", "", rutaCfg_, Trato::ObjetoJson, {"url"}, 0});
  if (local_ != nullptr) {
    for (const ArchivoInforme& a : local_->ArchivosInforme()) {
      partes.push_back({a.nombre, "", a.ruta, a.trato, a.claros, kColaInforme});
    }
  }

  const CabecerasEntrantes& p = x.Peticion();
  CabecerasSalientes c;
  c.result(http::status::ok);
  c.version(p.version());
  c.set(http::field::content_type, "application/zip");
  c.set(http::field::content_disposition,
        fmt::format("attachment; filename=\"brevanto-informe-{}.zip\"", marcaDeArchivo(ahora)));
  c.set(http::field::cache_control, "no-store");
  c.set("X-Content-Type-Options", "nosniff");
  if (auto r = x.Empezar(std::move(c)); !r) return;
  const Hecho hecho =
      escribirInforme(partes, ahora, [&x](std::string_view trozo) { return x.Escribir(trozo); });
  if (!hecho) {
    // The status line has gone: the client sees a cut answer, never a zip that looks whole.
    Registrar("Informe para soporte sin terminar: {}", hecho.error().Mensaje());
    return;
  }
  if (auto r = x.Terminar(); !r) return;
  Registrar("Informe para soporte descargado");
}

RespuestaSaliente Web::pagina(const CabecerasEntrantes& p) {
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
  bool enCodigo;
  {
    Llave l(aviso_mu_);
    mensaje = std::move(mensaje_);
    esError = esError_;
    enCodigo = enCodigo_;
    mensaje_.clear();
    esError_ = false;
    enCodigo_ = false;
  }

  mustache::data d;
  d.set("titulo", local_ != nullptr ? "Brevanto TPV" : "Impresión · Brevanto");
  d.set("csrf", csrf_);
  d.set("version", version_);
  // A failed code shows under its own form, which stays open; every other notice on top.
  siHay(d, enCodigo ? "errorCodigo" : "mensaje", mensaje);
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
      fila.set("mal", pieza.Estado == EstadoPieza::Error);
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
    const bool propio =
        conexion.empty() || conexion == fmt::format("http://127.0.0.1:{}", local_->PuertoWeb());
    d.set("enlacePropio", propio);
    d.set("enlaceOtro", !propio);
    d.set("errorEnlace", propio && !e.Conectado && !e.Error.empty());
    d.set("esperaEnlace", propio && !e.Conectado && e.Error.empty());
  } else {
    d.set("enlaceOtro", true);
  }
  d.set("abrirCodigo", enCodigo && !mensaje.empty());
  if (actualizacion_ != nullptr) {
    const EstadoActualizacion a = actualizacion_->Estado();
    if (!a.texto.empty()) {
      mustache::data act;
      act.set("texto", a.texto);
      act.set("mal", a.mal);
      act.set("preparada", a.estado == "preparada");
      d.set("actualizacion", act);
    }
  }

  d.set("conectado", e.Conectado);
  d.set("conexion", conexion);
  d.set("sinConectar", !e.Conectado && !conexion.empty());
  d.set("sinCodigo", !e.Conectado && conexion.empty());
  siHay(d, "errorCola", e.Error);

  // The same summary the page's script makes of the live view, to notice another list.
  std::string resumen;
  for (const auto& imp : impresoras) {
    if (!resumen.empty()) resumen += '\n';
    resumen +=
        fmt::format("{}|{}|{}|{}", imp.Nombre, imp.Ancho, imp.Nombre == pred ? 1 : 0, imp.Aviso);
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
    fila.set("hora", horaLocal(r.Hora));
    fila.set("destino", r.Destino);
    fila.set("impresora", r.Impresora);
    const Desenlace res = desenlaceDe(r);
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
