#include "local_pos/piezas.h"

#include <regex>

#include "base/diario.h"

namespace bv {

std::string sinHoras(const std::string& texto) {
  // "10:42", "10:42:07", "18/12", "18/12/2026": the readings of a clock or a calendar.
  static const std::regex kHora(R"(\d{1,2}[:/]\d{2}(?:[:/]\d{2,4})?)");
  return std::regex_replace(texto, kHora, "#");
}

void Piezas::poner(const std::string& nombre, const std::string& texto, EstadoPieza estado) {
  const Pared ahora = reloj_.AhoraPared();
  Linea& linea = piezas_[nombre];
  if (linea.desde == Pared{} || linea.estado != estado) linea.desde = ahora;
  linea.texto = texto;
  linea.estado = estado;
  if (estado == EstadoPieza::Listo) linea.ultimoListo = ahora;
  if (estado == EstadoPieza::Error) linea.ultimoError = ahora;
}

void Piezas::Pieza(const std::string& nombre, const std::string& texto, EstadoPieza estado) {
  bool anotar = true;
  {
    Llave l(piezas_mu_);
    poner(nombre, texto, estado);
    auto& anotado = anotados_[nombre];
    // The same state with only its time moved on (a task that says "Al día 10:42" every
    // minute) is shown, not logged: a line per state, not 1,440 a day. The very same text
    // again is a new event and is logged.
    if (!anotado.empty() && anotado != texto && sinHoras(anotado) == sinHoras(texto)) {
      anotar = false;
    } else {
      anotado = texto;
    }
  }
  if (anotar) Registrar("{}: {}", nombre, texto);
}

void Piezas::PiezaSinAnotar(const std::string& nombre, const std::string& texto,
                            EstadoPieza estado) {
  Llave l(piezas_mu_);
  poner(nombre, texto, estado);
}

void Piezas::MarcarListo() {
  Llave l(piezas_mu_);
  listo_ = true;
}

void Piezas::PonerError(const std::string& texto) {
  Llave l(piezas_mu_);
  error_ = texto;
}

void Piezas::PonerNombreRed(const std::string& url) {
  Llave l(piezas_mu_);
  nombreRed_ = url;
}

std::string Piezas::NombreRed() const {
  Llave l(piezas_mu_);
  return nombreRed_;
}

bool Piezas::Listo() const {
  Llave l(piezas_mu_);
  return listo_;
}

EstadoLocal Piezas::Estado() const {
  Llave l(piezas_mu_);
  EstadoLocal e;
  for (const auto& [nombre, linea] : piezas_)
    e.Piezas.push_back({nombre, linea.texto, linea.estado, linea.desde});
  e.Error = error_;
  if (auto copia = piezas_.find(kPiezaCopia); copia != piezas_.end()) {
    e.CopiaBien = copia->second.ultimoListo;
    e.CopiaError = copia->second.ultimoError;
  }
  return e;
}

}  // namespace bv
