#include "backup/subida.h"

#include <fmt/format.h>

#include "base/fichero.h"
#include "base/json.h"
#include "cloud/nube.h"
#include "http/cliente.h"

namespace bv {
namespace {

// Only the first 64 KiB of the reply are read: more than any verdict needs.
constexpr size_t kMaxRespuesta = 65536;

class FuenteFichero : public FuenteCuerpo {
 public:
  explicit FuenteFichero(Fichero f) : f_(std::move(f)) {}
  Resultado<size_t> Leer(char* destino, size_t n) override { return f_.Leer(destino, n); }
  Hecho Rebobinar() override { return f_.Rebobinar(); }

 private:
  Fichero f_;
};

// Keeps the first bytes of the reply and stops reading there.
class Principio final : public ClienteHttp::Receptor {
 public:
  bool Cabeza(long /*estado*/, long long /*largo*/) override { return true; }
  bool Trozo(std::string_view datos) override {
    texto.append(datos.substr(0, kMaxRespuesta - texto.size()));
    return texto.size() < kMaxRespuesta;
  }
  std::string texto;
};

}  // namespace

Hecho veredictoSubida(long estado, std::string_view cuerpo) {
  bool ok = false;
  std::string error;
  if (auto j = analizarJson(cuerpo); j && j->is_object()) {
    const CamposJson campos(*j);
    // Each field on its own: a wrong "ok" must not hide the cloud's own words.
    (void)campos.Logico("ok", ok);
    (void)campos.Texto("error", error);
  }
  if (ok) return {};
  if (!error.empty()) return Error(error);
  return Error(fmt::format("HTTP {}", estado));
}

Hecho subirArchivoCopia(const std::string& archivo, const std::string& token,
                        std::chrono::milliseconds limite) {
  auto f = Fichero::Abrir(archivo);
  if (!f) return f.error();
  FuenteFichero fuente(std::move(*f));

  ClienteHttp::Opciones o;
  o.total = limite;
  ClienteHttp http(o);
  PeticionHttp p = postNube("?accion=subir", "application/gzip");
  p.cabeceras.emplace_back("X-Brevanto-Token", token);
  p.fuente = &fuente;
  Principio respuesta;
  auto estado = http.Recibir(p, respuesta);
  if (!estado) return sinConexionNube();
  return veredictoSubida(*estado, respuesta.texto);
}

}  // namespace bv
