#include "package/descargar.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/cripto.h"
#include "base/entorno.h"
#include "base/texto.h"
#include "http/cliente.h"
#include "package/nombre.h"
#include "package/recepcion.h"

namespace bv {
namespace {

constexpr size_t kMaxDigest = 200;

ClienteHttp::Opciones opcionesDe(const Descarga& d) {
  ClienteHttp::Opciones o;
  o.total = std::chrono::milliseconds(0);
  o.conexion = std::chrono::seconds(30);
  o.sinDatos = d.sinDatos;
  return o;
}

// The first bytes of the digest request's body; the rest is never read.
class Digest final : public ClienteHttp::Receptor {
 public:
  bool Cabeza(long estado, long long /*largo*/) override { return estado == 200; }
  bool Trozo(std::string_view datos) override {
    texto.append(datos.substr(0, kMaxDigest - texto.size()));
    return texto.size() < kMaxDigest;
  }
  std::string texto;
};

bool esDigest(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::string basePaquetes() {
  std::string b = variable("BV_PAQUETES");
  return b.empty() ? std::string(BV_PAQUETES_DEFECTO) : b;
}

Hecho descargar(const std::string& destino, const Descarga& d) {
  Reloj& reloj = d.reloj != nullptr ? *d.reloj : RelojReal();
  Disco& disco = d.disco != nullptr ? *d.disco : DiscoDelSistema();
  const std::string nombre = d.base + nombrePaquete();
  const auto segundos =
      std::chrono::duration_cast<std::chrono::seconds>(reloj.AhoraPared().time_since_epoch())
          .count();
  ClienteHttp http(opcionesDe(d));

  Digest digest;
  auto estado =
      http.Recibir({"GET", fmt::format("{}.sha256?t={}", nombre, segundos), {}, ""}, digest);
  if (!estado) return estado.error();
  if (*estado != 200) return Error(fmt::format("HTTP {}", *estado));
  const std::string esperado(recortarEspacios(digest.texto));
  // Only 64 lower-case hexadecimal digits can ever match, and the text goes into the
  // package's address as it is: anything else is refused before it shapes a request or
  // costs a download that could not verify.
  if (!esDigest(esperado)) return Error("el paquete descargado está dañado");

  // A download area that signs its packages: the signature must hold before the package is
  // even asked for. One that publishes none is served as before.
  Digest firma;
  estado = http.Recibir({"GET", fmt::format("{}.firma?t={}", nombre, segundos), {}, ""}, firma);
  if (!estado) return estado.error();
  if (*estado == 200) {
    const auto bytes = decodificarBase64(recortarEspacios(firma.texto), Base64::Estandar);
    Bytes64 f{};
    if (!bytes || bytes->size() != f.size()) return Error("la firma del paquete no es válida");
    std::copy(bytes->begin(), bytes->end(), f.begin());
    if (!firmaEd25519Valida(d.clave, esperado + "  " + nombrePaquete(), f)) {
      return Error("la firma del paquete no es válida");
    }
  } else if (*estado != 404) {
    return Error(fmt::format("HTTP {}", *estado));
  }

  const std::string parte = destino + ".parte";
  ReceptorArchivo paquete(parte, 0666, disco, reloj, -1, d.avance);
  estado = http.Recibir({"GET", nombre + "?sha=" + esperado, {}, ""}, paquete);
  if (paquete.error) {  // the temporary file could not be created or written
    paquete.Descartar();
    return *paquete.error;
  }
  if (!estado) {
    paquete.Descartar();
    return estado.error();
  }
  if (*estado != 200) return Error(fmt::format("HTTP {}", *estado));
  // Synced before the rename: a power cut must never leave a package that is not whole.
  if (auto r = paquete.Cerrar(); !r) return r;
  auto suma = paquete.sha.Final();
  if (!suma || hex(*suma) != esperado) {
    (void)disco.Borrar(parte);
    return Error("el paquete descargado está dañado");
  }
  paquete.Fin();
  return MoverArchivo(parte, destino, disco);
}

}  // namespace bv
