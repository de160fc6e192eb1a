#include "local_pos/piezas.h"

#include "base/diario.h"

namespace bv {

void Piezas::pieza(const std::string& nombre, const std::string& texto) {
  piezaSinAnotar(nombre, texto);
  Registrar("{}: {}", nombre, texto);
}

void Piezas::piezaSinAnotar(const std::string& nombre, const std::string& texto) {
  Llave l(piezas_mu_);
  piezas_[nombre] = texto;
}

void Piezas::marcarListo() {
  Llave l(piezas_mu_);
  listo_ = true;
}

void Piezas::ponerError(const std::string& texto) {
  Llave l(piezas_mu_);
  error_ = texto;
}

void Piezas::ponerNombreRed(const std::string& url) {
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
  for (const auto& [nombre, texto] : piezas_) e.Piezas.push_back({nombre, texto});
  e.Error = error_;
  return e;
}

}  // namespace bv
