#include "shell/actualizador.h"

#include <fmt/format.h>

#include "base/diario.h"
#include "base/entorno.h"
#include "base/texto.h"
#include "shell/cambio.h"
#include "shell/vigilante.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// How often the shop's activity is sampled while an update waits for it to be quiet.
Duracion pasoDeCalma(Duracion calma) { return std::clamp<Duracion>(calma / 20, 10ms, 1s); }

std::optional<Duracion> milisegundos(const char* nombre) {
  long long ms = 0;
  if (!leerNumero(variable(nombre), ms) || ms < 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

}  // namespace

void ajustesDelEntorno(OpcionesActualizacion& o) {
  if (auto d = milisegundos("BV_ACTUALIZACION_PERIODO")) o.periodo = *d;
  if (auto d = milisegundos("BV_ACTUALIZACION_CALMA")) o.calma = *d;
  if (auto d = milisegundos("BV_ACTUALIZACION_LIMITE")) o.limite = *d;
}

void Calma::Ver(std::uint64_t senal, Monotono ahora) {
  if (!ultima_ || *ultima_ != senal) {
    ultima_ = senal;
    desde_ = ahora;
  }
}

bool Calma::Tranquila(Monotono ahora, Duracion d) const { return ultima_ && ahora - desde_ >= d; }

Actualizador::Actualizador(OpcionesActualizacion o, TiendaParaActualizar t, Reloj& reloj,
                           Disco& disco)
    : o_(std::move(o)), t_(std::move(t)), reloj_(reloj), disco_(disco) {}

Actualizador::~Actualizador() {
  {
    Llave l(estado_mu_);
    fin_ = true;
  }
  despertar_.notify_all();
  if (hilo_.joinable()) hilo_.join();
}

void Actualizador::Iniciar() {
  hilo_ = std::thread([this] { hilo(); });
}

EstadoActualizacion Actualizador::Estado() const {
  Llave l(estado_mu_);
  return estado_;
}

Hecho Actualizador::AplicarYa() {
  if (t_.copiaEnCurso && t_.copiaEnCurso()) {
    return Error(
        "se está haciendo la copia de seguridad: la actualización se instalará al terminar");
  }
  {
    Llave l(estado_mu_);
    if (!hayPreparada_) return Error("no hay ninguna actualización preparada");
    aplicarYa_ = true;
  }
  despertar_.notify_all();
  return {};
}

void Actualizador::poner(EstadoActualizacion e) {
  Llave l(estado_mu_);
  estado_ = std::move(e);
}

void Actualizador::fallo(const std::string& texto) {
  if (texto != ultimoFallo_) Registrar("{}", texto);
  ultimoFallo_ = texto;
  poner({"error", texto, "", true});
}

bool Actualizador::dormir(Duracion d) {
  const auto hasta = std::chrono::steady_clock::now() + d;
  Llave l(estado_mu_);
  while (!fin_ && !aplicarYa_ && l.EsperarHasta(despertar_, hasta)) {
  }
  return fin_;
}

void Actualizador::hilo() {
  auto leida = leerMemoria(o_.memoria, disco_);
  if (!leida) {
    // Without the highest serial seen, an old list could come back: nothing is tried.
    fallo("No se buscan actualizaciones: " + leida.error().Mensaje());
    return;
  }
  MemoriaActualizacion m = *leida;
  const std::string& version = o_.busqueda.version;
  // An update that did not get this far (a cut before the swap, or the new version put back
  // while the note stayed): nothing is under way any more.
  if (!m.a.empty() && m.a != version) {
    m.de.clear();
    m.a.clear();
    (void)guardarMemoria(o_.memoria, m, disco_);
  }
  if (!m.fallida.empty() && compararVersiones(m.fallida, version).value_or(0) > 0) {
    const std::string texto =
        fmt::format("No se ha podido actualizar a {}: se sigue con {}", m.fallida, version);
    poner({"fallida", m.motivo.empty() ? texto : texto + " (" + m.motivo + ")", m.fallida, true});
  }
  while (true) {
    if (!preparada_) comprobar(m);
    if (preparada_) {
      if (!esperarCalma()) return;
      aplicar(m);
      // Still here: the installation did not start; try again after a period.
    }
    if (dormir(o_.periodo)) return;
  }
}

void Actualizador::comprobar(MemoriaActualizacion& m) {
  auto oferta = buscarActualizacion(o_.busqueda, m);
  if (!oferta) {
    const std::string causa = oferta.error().Mensaje();
    // The download area said something, and it does not hold: that is a refusal, not a
    // network hiccup.
    fallo(es(oferta.error(), Rechazada())
              ? "Actualización rechazada: " + causa
              : "No se puede comprobar si hay versiones nuevas: " + causa);
    return;
  }
  if (oferta->serie > m.serie) {
    m.serie = oferta->serie;
    if (auto r = guardarMemoria(o_.memoria, m, disco_); !r) {
      fallo("No se buscan actualizaciones: " + r.error().Mensaje());
      return;
    }
  }
  if (!oferta->nueva) {
    // A failed version keeps its line until something newer is offered.
    if (Estado().estado != "fallida") {
      poner(
          {"al-dia", fmt::format("Programa al día (versión {})", o_.busqueda.version), "", false});
    }
    ultimoFallo_.clear();
    return;
  }
  const ProgramaOfrecido& p = *oferta->nueva;
  poner({"descargando", fmt::format("Descargando la versión {}…", p.version), p.version, false});
  if (auto r = descargarPrograma(o_.busqueda, p, rutaNueva(o_.instalado), disco_); !r) {
    const std::string causa = r.error().Mensaje();
    fallo(es(r.error(), Rechazada())
              ? fmt::format("Actualización rechazada: {}", causa)
              : fmt::format("No se ha podido descargar la versión {}: {}", p.version, causa));
    return;
  }
  preparada_ = p;
  seriePreparada_ = oferta->serie;
  ultimoFallo_.clear();
  Registrar("Actualización a la versión {} preparada: se instalará cuando el local esté tranquilo",
            p.version);
  {
    Llave l(estado_mu_);
    estado_ = {"preparada", "Actualización preparada: se instalará cuando el local esté tranquilo",
               p.version, false};
    hayPreparada_ = true;
  }
}

bool Actualizador::esperarCalma() {
  Calma calma;
  const Duracion paso = pasoDeCalma(o_.calma);
  bool pedido = false;  // the owner asked: kept until it can be done
  while (true) {
    const Monotono ahora = reloj_.AhoraMonotono();
    calma.Ver(t_.actividad ? t_.actividad() : 0, ahora);
    const bool copia = t_.copiaEnCurso && t_.copiaEnCurso();
    const bool arrancando = t_.arrancando && t_.arrancando();
    {
      Llave l(estado_mu_);
      if (fin_) return false;
      pedido = pedido || aplicarYa_;
      aplicarYa_ = false;
    }
    // Never during a backup, not even when asked: the new version would start on a database
    // that a dump still reads.
    if (!copia && !arrancando && (pedido || calma.Tranquila(ahora, o_.calma))) return true;
    if (dormir(paso)) return false;
  }
}

void Actualizador::aplicar(MemoriaActualizacion& m) {
  const ProgramaOfrecido p = *preparada_;
  const std::string& version = o_.busqueda.version;
  poner({"instalando", fmt::format("Instalando la versión {}…", p.version), p.version, false});
  const auto noSeInstala = [&](const Error& e) {
    m.de.clear();
    m.a.clear();
    (void)guardarMemoria(o_.memoria, m, disco_);
    fallo(fmt::format("No se ha podido instalar la versión {}: {}", p.version, e.Mensaje()));
    // The download stays: the next attempt needs no other.
    Llave l(estado_mu_);
    estado_.estado = "preparada";
  };
  m.de = version;
  m.a = p.version;
  if (auto r = guardarMemoria(o_.memoria, m, disco_); !r) return noSeInstala(r.error());
  if (auto r = guardarAnterior(o_.instalado, disco_); !r) return noSeInstala(r.error());
  const bool local = t_.localListo && t_.localListo();
  const bool impresion = t_.impresionEnMarcha && t_.impresionEnMarcha();
  const auto ms = [](Duracion d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  const std::vector<std::string> args{kVigilarActualizacion,
                                      p.version,
                                      version,
                                      std::to_string(o_.puertoEstado),
                                      std::to_string(seriePreparada_),
                                      local ? "1" : "0",
                                      impresion ? "1" : "0",
                                      ms(o_.limite)};
  // Without a watchdog nobody would put the new version in place and start it: this one
  // carries on.
  if (auto r = t_.lanzar(rutaAnterior(o_.instalado), args); !r) return noSeInstala(r.error());
  Registrar("Actualizando de {} a {}: el programa se para y arranca la versión nueva", version,
            p.version);
  if (t_.parar) t_.parar();
  if (t_.salir) t_.salir();
}

}  // namespace bv
