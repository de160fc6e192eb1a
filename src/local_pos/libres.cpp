#include "local_pos/libres.h"

#include <algorithm>

namespace bv {

Libres::Libres(std::size_t n, Duracion hueco) : hueco_(hueco) {
  const Monotono ahora = std::chrono::steady_clock::now();
  Llave bloqueo(libres_mu_);
  ociosoDesde_.assign(n, ahora);
  for (std::size_t i = 0; i < n; ++i) ociosos_.push_back(i);
}

std::optional<std::size_t> Libres::TomarSiLibre() {
  Llave bloqueo(libres_mu_);
  if (!esperas_.empty() || ociosos_.empty()) return std::nullopt;
  return sacarOcioso();
}

std::size_t Libres::sacarOcioso() {
  const std::size_t t = ociosos_.front();
  ociosos_.pop_front();
  ociosoDesde_[t].reset();
  return t;
}

std::optional<std::size_t> Libres::Tomar(std::stop_token parada,
                                         const std::function<void()>& enCola) {
  Espera espera;
  // Registered before the lock is taken: a token that has already fired runs this at once,
  // in this thread.
  std::stop_callback alIrse(parada, [&] {
    Llave b(libres_mu_);
    espera.ido = true;
    espera.despertar.notify_one();
  });
  Llave bloqueo(libres_mu_);
  if (espera.ido) return std::nullopt;
  // Someone already waiting goes first, even if a worker came back a moment ago.
  if (esperas_.empty() && !ociosos_.empty()) return sacarOcioso();
  if (esperas_.empty()) empiezaEspera(espera.desde);
  esperas_.push_back(&espera);
  if (enCola) {
    // Told without the lock (whoever is told takes locks of its own); a worker handed over
    // meanwhile is found in `asignado` below.
    bloqueo.Soltar();
    enCola();
    bloqueo.Tomar();
  }
  while (!espera.asignado && !espera.ido) bloqueo.Esperar(espera.despertar);
  if (espera.asignado) {
    if (!espera.ido) return espera.asignado;
    // Handed over just as the caller gave up: pass it on rather than hold it for nobody.
    const Aviso aviso = DevolverBloqueado(*espera.asignado, true, std::chrono::steady_clock::now());
    bloqueo.Soltar();
    if (aviso) aviso();
    return std::nullopt;
  }
  // Given up: out of the queue, so no worker is ever handed to a caller that has gone.
  esperas_.erase(std::find(esperas_.begin(), esperas_.end(), &espera));
  sinEsperas();
  return std::nullopt;
}

std::variant<std::size_t, std::shared_ptr<Libres::Turno>> Libres::TomarOEsperar(
    std::function<void(std::size_t)> entregar) {
  auto turno = std::make_shared<Turno>();
  turno->espera.entregar = std::move(entregar);
  Llave bloqueo(libres_mu_);
  if (esperas_.empty() && !ociosos_.empty()) return sacarOcioso();
  if (esperas_.empty()) empiezaEspera(turno->espera.desde);
  esperas_.push_back(&turno->espera);
  return turno;
}

bool Libres::Abandonar(const std::shared_ptr<Turno>& turno) {
  Llave bloqueo(libres_mu_);
  const auto it = std::find(esperas_.begin(), esperas_.end(), &turno->espera);
  if (it == esperas_.end()) return false;
  esperas_.erase(it);
  sinEsperas();
  return true;
}

void Libres::Devolver(std::size_t trabajador, bool sano) {
  const Monotono ahora = std::chrono::steady_clock::now();
  Aviso aviso;
  {
    Llave bloqueo(libres_mu_);
    if (trabajador >= ociosoDesde_.size()) ociosoDesde_.resize(trabajador + 1);
    aviso = DevolverBloqueado(trabajador, sano, ahora);
  }
  if (aviso) aviso();
}

void Libres::sinEsperas() {
  if (esperas_.empty() && colaDesde_) vaciaDesde_ = std::chrono::steady_clock::now();
}

void Libres::empiezaEspera(Monotono ahora) {
  // The queue begins anew unless it stood empty only for a moment.
  if (!colaDesde_ || !vaciaDesde_ || ahora - *vaciaDesde_ > hueco_) colaDesde_ = ahora;
  vaciaDesde_.reset();
}

Libres::Aviso Libres::DevolverBloqueado(std::size_t trabajador, bool sano, Monotono ahora) {
  if (esperas_.empty()) {
    if (sano) {
      ociosos_.push_front(trabajador);
    } else {
      ociosos_.push_back(trabajador);
    }
    ociosoDesde_[trabajador] = ahora;
    return {};
  }
  Espera* primera = esperas_.front();
  esperas_.pop_front();
  sinEsperas();
  primera->asignado = trabajador;
  if (primera->entregar) {
    // Out of the queue, so nothing here touches it again: its owner may drop it as soon as
    // the lock is released, and the function goes with the notice.
    return [entregar = std::move(primera->entregar), trabajador] { entregar(trabajador); };
  }
  // Notified under the lock: the waiter's Espera lives on its stack and may be gone the
  // moment the lock is released.
  primera->despertar.notify_one();
  return {};
}

bool Libres::QuitarSiOcioso(std::size_t trabajador) {
  Llave bloqueo(libres_mu_);
  const auto it = std::find(ociosos_.begin(), ociosos_.end(), trabajador);
  if (it == ociosos_.end()) return false;
  ociosos_.erase(it);
  ociosoDesde_[trabajador].reset();
  return true;
}

std::optional<Monotono> Libres::ColaDesde() const {
  Llave bloqueo(libres_mu_);
  if (esperas_.empty()) return std::nullopt;
  return colaDesde_;
}

std::vector<std::pair<std::size_t, Monotono>> Libres::OciososDesde() const {
  std::vector<std::pair<std::size_t, Monotono>> r;
  Llave bloqueo(libres_mu_);
  for (std::size_t i = 0; i < ociosoDesde_.size(); ++i) {
    if (ociosoDesde_[i]) r.emplace_back(i, *ociosoDesde_[i]);
  }
  return r;
}

std::size_t Libres::Ociosos() const {
  Llave bloqueo(libres_mu_);
  return ociosos_.size();
}

std::size_t Libres::Esperando() const {
  Llave bloqueo(libres_mu_);
  return esperas_.size();
}

}  // namespace bv
