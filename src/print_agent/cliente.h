// The agent's side of the POS print-queue protocol ("/Tpv"): fetch the next job, report it
// done or failed, report the computer's printers. The print loop owns the one `Cliente` and
// is its only caller, one request at a time. Its `Cfg` is the loop's to guard: the loop
// reads and replaces it only under its own lock and hands every request the copy it took
// there; the operations without a configuration read it as it is, for a `Cliente` used on
// its own (one thread), never by the loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/cliente.h"
#include "http/formulario.h"
#include "print_agent/config.h"
#include "print_agent/impresora.h"

namespace bv {

struct Trabajo {
  std::int64_t ID = 0;
  std::string Destino;
  std::string Impresora;  // empty: the default printer
  int Ancho = 0;          // what the POS laid the ticket out for; not used by the agent
  std::string Escpos;     // standard base64 of the ticket's bytes

  bool operator==(const Trabajo&) const = default;
};

// The one recognisable error of a token that the POS no longer accepts (status 401).
const Error& CodigoRechazado();

// A job from the queue's JSON answer.
Resultado<Trabajo> leerTrabajo(std::string_view cuerpo);

class Cliente {
 public:
  Cliente(Config cfg, std::string version, ClienteHttp::Opciones http = {})
      : cfg_(std::move(cfg)), version_(std::move(version)), opcionesHttp_(http) {}

  // The configuration itself: the loop's, only with its lock held.
  Config& CfgBloqueada() { return cfg_; }

  // The next job, or nullopt when none is waiting.
  Resultado<std::optional<Trabajo>> Siguiente();
  // "print-done" and "print-error" for a job. (Inside this class the names Hecho and Error
  // are these operations; the types are written bv::Hecho and bv::Error.)
  bv::Hecho Hecho(std::int64_t id);
  bv::Hecho Error(std::int64_t id, const std::string& mensaje);
  // The same with the configuration given: a job's report goes to the queue it came from,
  // even when the configuration changed while it printed.
  Resultado<std::optional<Trabajo>> Siguiente(const Config& cfg);
  bv::Hecho Hecho(const Config& cfg, std::int64_t id);
  bv::Hecho Error(const Config& cfg, std::int64_t id, const std::string& mensaje);
  bv::Hecho Informar(const std::vector<Impresora>& lista, const std::string& predeterminada);
  bv::Hecho Informar(const Config& cfg, const std::vector<Impresora>& lista,
                     const std::string& predeterminada);

  // The request URL: Cfg.URL + "/Tpv?" + the form-encoded query.
  static std::string url(const Config& cfg, const std::string& version, const std::string& accion,
                         const Formulario& extra = {});

 private:
  Resultado<RespuestaHttp> hacer(const PeticionHttp& p);
  bv::Hecho post(const Config& cfg, const std::string& accion, const Formulario& extra,
                 const Formulario& campos);

  Config cfg_;
  const std::string version_;
  const ClienteHttp::Opciones opcionesHttp_;
  std::unique_ptr<ClienteHttp> http_;  // created on first use
};

}  // namespace bv
