// The periodic tasks of the local POS, one cycle a minute while the program runs: the cloud
// backup every 30 minutes (5 after a failure), the print agent linked once to the local
// print queue, and the application's pending VeriFactu records sent. What they act on comes
// in as small functions, and time through a `Reloj`, so the rules run in tests in
// milliseconds. One task (the periodic one) calls `Ciclo`; the state is its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/reloj.h"
#include "base/resultado.h"
#include "status_web/local.h"

namespace bv {

struct SalidaTarea {
  std::string texto;  // standard output and error together
  Hecho resultado;
};

struct DependenciasTareas {
  std::function<bool()> instalado;
  // The first-run setup holds its lock: the application is still being made.
  std::function<bool()> instalando;
  std::function<Hecho()> copia;                                  // one backup, not forced
  std::function<SalidaTarea(const std::string& script)> script;  // with empty input
  // Points the print loop at the local print queue (address, token).
  std::function<void(const std::string& url, const std::string& token)> conectar;
  std::function<void(const std::string& nombre, const std::string& texto, EstadoPieza estado)>
      pieza;
  int puertoWeb = 0;
  Reloj* reloj = nullptr;  // the real clock when null
};

inline constexpr Duracion kPeriodoCopia = std::chrono::minutes(30);
inline constexpr Duracion kReintentoCopia = std::chrono::minutes(5);
inline constexpr Duracion kPeriodoTareas = std::chrono::minutes(1);

class Tareas {
 public:
  explicit Tareas(DependenciasTareas d) : d_(std::move(d)) {}
  // One cycle: backup when due, the print link while not made, VeriFactu.
  void Ciclo();

 private:
  Reloj& reloj() const { return d_.reloj != nullptr ? *d_.reloj : RelojReal(); }

  DependenciasTareas d_;
  std::optional<Monotono> marcaCopia_;  // never, until the first backup attempt
  bool enlazado_ = false;
};

}  // namespace bv
