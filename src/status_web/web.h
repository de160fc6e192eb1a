// The status server's handler: the status page on 127.0.0.1, its forms (connection code,
// test print, printer rescan, tablets, support report, installing a prepared update), the live
// state "/estado.json" (for the page's script and for monitoring programs) and the direct print
// endpoint "/directo". Any other path is not found.
//
// Threads: `ServeHTTP` runs on many request threads at once. The loop and the local POS
// guard themselves; aviso_mu_ guards the one-shot notice (mensaje_, esError_, enCodigo_);
// everything else is fixed by `NuevaWeb`.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/cerrojo.h"
#include "base/reloj.h"
#include "http/servidor.h"
#include "print_agent/bucle.h"
#include "print_agent/impresora.h"
#include "status_web/actualizacion.h"
#include "status_web/local.h"

namespace bv {

class Web {
 public:
  // local: in local mode, the local POS whose state the page shows (null otherwise);
  // actualizacion: the program's own updates, when it updates itself (null otherwise).
  Web(Bucle& b, Impresoras& i, std::string rutaCfg, std::string version, Reloj& reloj,
      LocalParaWeb* local = nullptr, ActualizacionParaWeb* actualizacion = nullptr);

  // Every request of the status server. Host and Origin are checked on the headers, and
  // only then is a body read, up to the route's limit.
  void ServeHTTP(Intercambio& x);

  // The form token, for tests and for nothing else.
  const std::string& Csrf() const { return csrf_; }

 private:
  RespuestaSaliente pagina(const CabecerasEntrantes& p);
  RespuestaSaliente enVivo(const CabecerasEntrantes& p);
  RespuestaSaliente directo(Intercambio& x);
  RespuestaSaliente formulario(const PeticionEntrante& p, const std::string& ruta);
  // The support report, streamed as the answer.
  void informe(Intercambio& x);
  // The next page's notice, capitalised; `enCodigo`: it is about the connection code, and
  // shows beside its form.
  void aviso(std::string mensaje, bool esError, bool enCodigo = false);

  Bucle& b_;
  Impresoras& i_;
  LocalParaWeb* const local_;
  ActualizacionParaWeb* const actualizacion_;
  const std::string rutaCfg_;
  const std::string version_;
  Reloj& reloj_;
  const std::string csrf_;

  Cerrojo aviso_mu_;  // guards mensaje_, esError_ and enCodigo_
  std::string mensaje_ BV_GUARDADO_POR(aviso_mu_);
  bool esError_ BV_GUARDADO_POR(aviso_mu_) = false;
  bool enCodigo_ BV_GUARDADO_POR(aviso_mu_) = false;
};

std::unique_ptr<Web> NuevaWeb(Bucle& b, Impresoras& i, std::string rutaCfg, std::string version,
                              Reloj& reloj, LocalParaWeb* local = nullptr,
                              ActualizacionParaWeb* actualizacion = nullptr);

// A form body larger than this is answered 413: the forms carry a token and a connection
// code, a few hundred bytes.
inline constexpr std::size_t kMaxFormulario = 64 * 1024;

// A message as a sentence of its own: its first letter in capitals (errors are worded to
// follow a colon, "el código debe empezar por BV1:").
std::string conMayuscula(std::string texto);

// The test ticket for a printer, dated with the local time of `cuando`.
std::string pruebaLocal(const std::string& impresora, Pared cuando);

}  // namespace bv
