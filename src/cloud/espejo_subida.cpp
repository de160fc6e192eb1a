/*
 * Sends a backup archive to the cloud in one POST whose body is read from the open file, then
 * turns the JSON reply into success or an error. The file is opened first, so an archive that
 * cannot be opened ends the call before any request is made.
 */
#include "cloud/espejo_subida.h"

#include <fmt/format.h>

#include "base/json.h"
#include "cloud/fichero.h"
#include "cloud/local_nube.h"
#include "http/http_cliente.h"

namespace bv {
namespace {

// Only the first 64 KiB of the reply are read: more than any verdict needs.
constexpr size_t kMaxRespuesta = 65536;

class FuenteFichero : public FuenteCuerpo {
 public:
  explicit FuenteFichero(FicheroLectura f) : f_(std::move(f)) {}
  Resultado<size_t> Leer(char* destino, size_t n) override { return f_.Leer(destino, n); }
  Hecho Rebobinar() override { return f_.Rebobinar(); }

 private:
  FicheroLectura f_;
};

// Success needs an explicit true "ok"; the HTTP status serves only as the last-resort message, so
// a 200 with an empty body still fails, as "HTTP 200".
Hecho veredicto(const RespuestaHttp& r) {
  bool ok = false;
  std::string error;
  if (auto j = analizarJson(r.cuerpo); j && j->is_object()) {
    const CamposJson campos(*j);
    // Each field on its own: a wrong "ok" must not hide the cloud's own words.
    (void)campos.Logico("ok", ok);
    (void)campos.Texto("error", error);
  }
  if (ok) return {};
  if (!error.empty()) return Error(error);
  return Error(fmt::format("HTTP {}", r.estado));
}

}  // namespace

Hecho subirArchivoCopia(const std::string& archivo, const std::string& token,
                        std::chrono::milliseconds limite) {
  auto f = FicheroLectura::Abrir(archivo);
  if (!f) return f.error();
  FuenteFichero fuente(std::move(*f));

  ClienteHttp::Opciones o;
  o.total = limite;
  o.maxCuerpo = kMaxRespuesta;
  o.cortarCuerpo = true;
  ClienteHttp http(o);
  PeticionHttp p;
  p.metodo = "POST";
  p.url = nube() + "/local.php?accion=subir";
  p.cabeceras = {{"Content-Type", "application/gzip"}, {"X-Brevanto-Token", token}};
  if (auto host = cabeceraHostNube()) p.cabeceras.emplace_back("Host", *host);
  // The request holds just a pointer, so fuente has to stay alive until Hacer returns.
  p.fuente = &fuente;
  auto r = http.Hacer(p);
  if (!r) return sinConexionNube();
  return veredicto(*r);
}

}  // namespace bv
