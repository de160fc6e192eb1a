#include "print_agent/bucle.h"

#include <fmt/format.h>
#include "base/base64.h"

#include "base/diario.h"
#include "http/url.h"

namespace bv {

using std::chrono::seconds;

namespace {

// A text from outside (the POS names destinations and printers) on one log line.
std::string enUnaLinea(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return r;
}

}  // namespace

std::string lineaDeTrabajo(const Registro& r) {
  const std::string quien = r.ID != 0
                                ? fmt::format("Ticket {} ({})", r.ID, enUnaLinea(r.Destino))
                                : fmt::format("Impresión sin cola ({})", enUnaLinea(r.Destino));
  const std::string impresora = enUnaLinea(r.Impresora);
  if (r.YaImpreso)
    return fmt::format("{}: ya estaba impreso; se avisa al TPV sin imprimirlo otra vez", quien);
  if (!r.Ok)
    return fmt::format("{}: no se ha impreso en {}: {}", quien, impresora, enUnaLinea(r.Error));
  if (!r.Aviso.empty())
    return fmt::format("{}: enviado a {}, que avisa: {}", quien, impresora, enUnaLinea(r.Aviso));
  return fmt::format("{}: impreso en {}", quien, impresora);
}

Bucle::Bucle(std::unique_ptr<Cliente> c, Impresoras& i, Reloj& reloj,
             std::unique_ptr<Impresos> impresos)
    : c_(std::move(c)),
      i_(i),
      reloj_(reloj),
      impresos_(impresos ? std::move(impresos) : Impresos::Nuevos("", reloj)) {}

void Bucle::Dormir(Duracion d) {
  if (vacia_) {
    (void)timbre_.Dormir(reloj_, d);
  } else {
    reloj_.Dormir(d);
  }
}

void Bucle::Despertar() { timbre_.Tocar(); }

Duracion Bucle::Paso() {
  // A ring from before this step is answered by it; one during it, by the next.
  timbre_.Olvidar();
  vacia_ = false;
  bool informar;
  {
    Llave l(mu_);
    informar = !ultimoInforme_ || reloj_.AhoraMonotono() - *ultimoInforme_ >= kPeriodoInforme;
  }
  // The queue this step asks; a job's report goes back to it even if `Conectar` points the
  // loop elsewhere while the ticket prints (another queue's job of the same number must not
  // be marked done).
  if (informar) {
    // A failure here is silent: the report is simply tried again at the next step.
    if (auto lista = i_.Lista(); lista) {
      Config aInformar;
      {
        Llave l(mu_);
        aInformar = c_->CfgBloqueada();
      }
      if (c_->Informar(aInformar, *lista, i_.Predeterminada())) {
        auto compartida = std::make_shared<const std::vector<Impresora>>(std::move(*lista));
        Llave l(mu_);
        ultimoInforme_ = reloj_.AhoraMonotono();
        e_.Impresoras = std::move(compartida);
      }
    }
  }

  Config cola;
  {
    Llave l(mu_);
    cola = c_->CfgBloqueada();
  }
  avisarPendientes(cola);
  auto siguiente = c_->Siguiente(cola);

  Llave l(mu_);
  e_.UltimoPaso = reloj_.AhoraPared();
  if (!siguiente) {
    e_.Conectado = false;
    e_.Error = siguiente.error().Mensaje();
    if (es(siguiente.error(), CodigoRechazado())) return seconds(30);
    return masEspera();
  }
  e_.Conectado = true;
  e_.Error.clear();
  if (!siguiente->has_value()) {
    espera_ = Duracion::zero();
    vacia_ = true;
    l.Soltar();
    guardarImpresos();
    return seconds(2);
  }
  const Trabajo& t = **siguiente;
  const std::string impresora = t.Impresora.empty() ? i_.Predeterminada() : t.Impresora;

  if (impresos_->Contiene(cola, t.ID)) {
    // Its report was lost and the queue hands it out again: the ticket is already out.
    Registro r{reloj_.AhoraPared(), t.ID, t.Destino, impresora, true, {}, true};
    l.Soltar();
    Registrar(lineaDeTrabajo(r));
    const bool avisado = c_->Hecho(cola, t.ID).ok();
    if (avisado) impresos_->Quitar(cola, t.ID);
    l.Tomar();
    anotar(std::move(r));
    // A queue that hands jobs out but refuses their reports is not asked again at once.
    if (!avisado) return masEspera();
    espera_ = Duracion::zero();
    return Duracion::zero();
  }

  std::optional<bv::Error> fallo;
  std::string problema;
  if (auto datos = decodificarBase64(t.Escpos, Base64::Estandar); !datos) {
    fallo = datos.error();
  } else {
    l.Soltar();
    auto impreso = i_.Imprimir(impresora, *datos);
    // Out of paper, jammed, off: the ticket failed or waits at the printer because of it,
    // and the row (and the POS, on a failure) must say so.
    problema = i_.Aviso(impresora);
    l.Tomar();
    if (!impreso) {
      fallo = problema.empty()
                  ? impreso.error()
                  : bv::Error(impreso.error().Mensaje() + " (" + problema + ")", impreso.error());
    }
  }

  Registro r{reloj_.AhoraPared(), t.ID,   t.Destino,
             impresora,           !fallo, fallo ? fallo->Mensaje() : std::string()};
  if (!fallo) r.Aviso = problema;
  // The report goes out without the lock, like every other exchange with the queue: a slow
  // POS must not hold up the status page. A failed job is not recorded: handed out again, it
  // must print. A printed one is recorded before its report; until the record is on disk a
  // stop here means a second copy after the start, never a lost ticket.
  l.Soltar();
  Registrar(lineaDeTrabajo(r));
  if (fallo) {
    (void)c_->Error(cola, t.ID, fallo->Mensaje());
  } else {
    if (auto anotado = impresos_->Anotar(cola, t.ID); !anotado) {
      // Reporting done anyway loses nothing: the record in memory still covers this run,
      // and holding the report back would have the job printed again for certain.
      Registrar("trabajo {}: {}", t.ID, anotado.error().Mensaje());
    }
    if (c_->Hecho(cola, t.ID)) impresos_->Quitar(cola, t.ID);
  }
  l.Tomar();
  anotar(std::move(r));
  if (fallo) return masEspera();
  espera_ = Duracion::zero();
  return Duracion::zero();
}

void Bucle::avisarPendientes(const Config& cola) {
  for (const auto id : impresos_->Pendientes(cola)) {
    // The rest waits for the next step: the queue is not answering now.
    if (!c_->Hecho(cola, id)) return;
    impresos_->Quitar(cola, id);
  }
}

// Only when the queue is empty: while jobs flow, the next job's record carries the removals.
void Bucle::guardarImpresos() {
  auto r = impresos_->Guardar();
  // Tried at every idle step: one line per new failure, not one every two seconds.
  std::string fallo = r ? std::string() : r.error().Mensaje();
  if (!fallo.empty() && fallo != falloGuardar_) Registrar(fallo);
  falloGuardar_ = std::move(fallo);
}

bv::Estado Bucle::Estado() const {
  Llave l(mu_);
  return e_;
}

void Bucle::Conectar(const Config& cfg) {
  Llave l(mu_);
  c_->CfgBloqueada() = cfg;
  espera_ = Duracion::zero();
  ultimoInforme_.reset();
}

void Bucle::Detectar() {
  Llave l(mu_);
  ultimoInforme_.reset();
}

std::string Bucle::Direccion() const {
  Llave l(mu_);
  return c_->CfgBloqueada().URL;
}

std::string Bucle::Origen() const {
  const auto u = analizarUrl(Direccion());
  if (!u) return {};
  std::string origen = u->esquema + "://" + u->host;
  if (!u->puerto.empty()) origen += ":" + u->puerto;
  return origen;
}

void Bucle::Anotar(Registro r) {
  Registrar(lineaDeTrabajo(r));
  Llave l(mu_);
  anotar(std::move(r));
}

bool Bucle::DebePasar() const {
  Llave l(mu_);
  return e_.UltimoPaso != Pared{} || !c_->CfgBloqueada().Token.empty();
}

void Bucle::anotar(Registro r) {
  e_.Trabajos.insert(e_.Trabajos.begin(), std::move(r));
  if (e_.Trabajos.size() > kMaxRegistros) e_.Trabajos.resize(kMaxRegistros);
}

Duracion Bucle::masEspera() {
  espera_ = espera_ == Duracion::zero() ? Duracion(seconds(2)) : espera_ * 2;
  if (espera_ > seconds(30)) espera_ = seconds(30);
  return espera_;
}

}  // namespace bv
