// The piece lines of the local POS: one short line per part of the runtime ("Programa",
// "Base de datos", "TPV"…) that the status page shows, the start-up error and the ready
// flag. Written by the start, the front door and the periodic task, read by the status page:
// any thread; `piezas_mu_` guards them (and the name on the network) and is never held
// while logging.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/cerrojo.h"
#include "base/reloj.h"
#include "status_web/local.h"

namespace bv {

// Piece names and the texts the runtime writes into them.
inline constexpr const char* kPiezaPrograma = "Programa";
inline constexpr const char* kPiezaBaseDeDatos = "Base de datos";
inline constexpr const char* kPiezaTPV = "TPV";
inline constexpr const char* kPiezaCopia = "Copia en la nube";
inline constexpr const char* kPiezaVeriFactu = "VeriFactu";

// The text with its times and dates each put as "#": what two piece lines that differ only
// in their clock readings have in common.
std::string sinHoras(const std::string& texto);

class Piezas {
 public:
  // The clock dates each change of state.
  explicit Piezas(Reloj& reloj = RelojReal()) : reloj_(reloj) {}

  // Sets one piece line and its state, and logs "name: text", unless the line last logged
  // for that piece differs from it only in its times (see sinHoras).
  void Pieza(const std::string& nombre, const std::string& texto, EstadoPieza estado);
  // A piece line shown but not logged (the package's progress in between).
  void PiezaSinAnotar(const std::string& nombre, const std::string& texto, EstadoPieza estado);
  void MarcarListo();
  void PonerError(const std::string& texto);

  // The address by name while it is held on the network ("" when not).
  void PonerNombreRed(const std::string& url);
  std::string NombreRed() const;

  bool Listo() const;
  // The lines in name order, and the error; the backup's times are those of its piece.
  EstadoLocal Estado() const;

 private:
  struct Linea {
    std::string texto;
    EstadoPieza estado = EstadoPieza::Trabajando;
    Pared desde{};
    std::optional<Pared> ultimoListo;
    std::optional<Pared> ultimoError;
  };
  void poner(const std::string& nombre, const std::string& texto, EstadoPieza estado)
      BV_REQUIERE(piezas_mu_);

  Reloj& reloj_;
  mutable Cerrojo piezas_mu_;  // guards piezas_, anotados_, error_, listo_, nombreRed_
  std::map<std::string, Linea> piezas_ BV_GUARDADO_POR(piezas_mu_);
  std::map<std::string, std::string> anotados_ BV_GUARDADO_POR(piezas_mu_);  // last logged text
  std::string error_ BV_GUARDADO_POR(piezas_mu_);
  bool listo_ BV_GUARDADO_POR(piezas_mu_) = false;
  std::string nombreRed_ BV_GUARDADO_POR(piezas_mu_);
};

}  // namespace bv
