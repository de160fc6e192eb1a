// What the status page needs of the local POS (local mode only). The local POS implements
// it; the page calls it from request threads, so every operation must be thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/reloj.h"
#include "base/resultado.h"

namespace bv {

// Where a piece stands, beside its Spanish line: what a monitoring program keys on.
enum class EstadoPieza { Trabajando, Listo, Error, Parado };
// "trabajando", "listo", "error", "parado".
const char* palabraDe(EstadoPieza e);

struct PiezaLocal {
  std::string Nombre;
  std::string Texto;
  EstadoPieza Estado = EstadoPieza::Trabajando;
  Pared Desde{};  // when it entered that state (a new text in the same state keeps it)
};

struct EstadoLocal {
  std::vector<PiezaLocal> Piezas;
  std::string Error;  // the start-up error, empty when none
  // The cloud backup's last success and last failure since the program started.
  std::optional<Pared> CopiaBien;
  std::optional<Pared> CopiaError;
};

// A file of the local POS for the support report, and how much of it may go there.
struct ArchivoInforme {
  enum class Trato {
    Cola,        // its last kColaInforme bytes: a log
    ObjetoJson,  // a JSON object whose members outside `claros` become "***"
    DefinesPhp,  // define() lines only, those outside `claros` with the value '***'
  };
  std::string nombre;  // inside the report
  std::string ruta;
  Trato trato = Trato::Cola;
  std::vector<std::string> claros;  // the names whose values are no secret
};

inline constexpr std::size_t kColaInforme = 256 * 1024;

class LocalParaWeb {
 public:
  virtual ~LocalParaWeb() = default;
  virtual bool Listo() const = 0;      // the application is being served
  virtual bool Instalado() const = 0;  // the application has been installed
  virtual int PuertoWeb() const = 0;
  virtual std::vector<std::string> DireccionesRed() const = 0;
  // "http://tpv.local:%d" (or the name taken instead) while the name is held on the shop's
  // network; empty otherwise.
  virtual std::string NombreRed() const = 0;
  virtual EstadoLocal Estado() const = 0;
  // The POS package's version in use, empty before the first start has unpacked one.
  virtual std::string VersionTPV() const = 0;
  // Its settings and logs for the support report.
  virtual std::vector<ArchivoInforme> ArchivosInforme() const = 0;
  // Lets the shop's tablets through the firewall to the web port.
  virtual Hecho PermitirTablets() = 0;
};

}  // namespace bv
