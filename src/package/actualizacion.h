// The program's own updates, on the download side: what this computer remembers of them
// ("actualizacion.json" in the data folder, written with the durable replace, so a power cut
// never loses the highest manifest serial accepted), the question to the download area
// (its signed manifest, see manifiesto.h) and the download of the new program, checked
// against the manifest's size and SHA-256 before it is put in place. What to do with the new
// program is the shell's (shell/actualizador.h). Blocking calls; nothing shared between them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/cripto.h"
#include "base/disco.h"
#include "base/reloj.h"
#include "base/resultado.h"
#include "package/manifiesto.h"

namespace bv {

inline constexpr const char* kArchivoManifiesto = "actualizaciones.json";

// The publisher's public key that this build trusts (a build setting, like the cloud's
// address).
Bytes32 claveDelEditor();

struct MemoriaActualizacion {
  std::int64_t serie = 0;  // the highest manifest serial accepted
  // The last version that did not come up, the serial of the manifest that offered it and
  // why; it is not tried again until a manifest with a higher serial.
  std::string fallida;
  std::int64_t serieFallida = 0;
  std::string motivo;
  // An update under way (the swap is done or about to be): from which version to which.
  std::string de;
  std::string a;
};

// A missing file is an empty memory; one that cannot be read is an error (then no update is
// tried: forgetting the serial would let an old manifest back in).
Resultado<MemoriaActualizacion> leerMemoria(const std::string& ruta,
                                            Disco& disco = DiscoDelSistema());
Hecho guardarMemoria(const std::string& ruta, const MemoriaActualizacion& m,
                     Disco& disco = DiscoDelSistema());

struct Busqueda {
  std::string base;        // the download area, as BV_PAQUETES gives it
  Bytes32 clave{};         // the publisher's public key
  std::string programa;    // "brevanto-tpv" or "brevanto-impresion"
  std::string sistema;     // "windows" or "linux"
  std::string version;     // the running one
  Reloj* reloj = nullptr;  // null: the real one
  std::string archivoCa;   // as ClienteHttp::Opciones (tests under Wine)
};

struct Oferta {
  std::int64_t serie = 0;                 // of the manifest read, to remember
  std::optional<ProgramaOfrecido> nueva;  // a newer version to install, or none
  std::string porque;  // with none: why not, for the status page ("al día", …)
};

// Asks the download area for its manifest and decides; one without a manifest (404) offers
// nothing. Errors: the transport's, "HTTP %d", and every refusal of abrirManifiesto.
Resultado<Oferta> buscarActualizacion(const Busqueda& b, const MemoriaActualizacion& m);

// The offered program into destino, through "<destino>.parte" (mode 0755), refused unless its
// size and SHA-256 are the manifest's: "el programa descargado no es el publicado" (with
// `Rechazada()`).
Hecho descargarPrograma(const Busqueda& b, const ProgramaOfrecido& p, const std::string& destino,
                        Disco& disco = DiscoDelSistema());

}  // namespace bv
