#include "package/descargar.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/cripto.h"
#include "base/entorno.h"
#include "base/texto.h"
#include "http/http_cliente.h"
#include "package/nombre.h"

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

// The package's body, into the temporary file and the digest in one pass.
class Paquete final : public ClienteHttp::Receptor {
 public:
  Paquete(const std::string& parte, const Descarga& d, Reloj& reloj, Disco& disco)
      : parte_(parte), d_(d), reloj_(reloj), disco_(disco) {}

  bool Cabeza(long estado, long long largo) override {
    if (estado != 200) return false;
    auto f = disco_.Crear(parte_, 0666);
    if (!f) {
      error = f.error();
      return false;
    }
    archivo.emplace(std::move(*f));
    total_ = largo;
    proximoAviso_ = reloj_.AhoraMonotono() + std::chrono::seconds(1);
    return true;
  }

  bool Trozo(std::string_view datos) override {
    if (auto r = disco_.Escribir(*archivo, datos); !r) {
      error = r.error();
      return false;
    }
    sha.Anadir(datos);
    recibidos_ += static_cast<long long>(datos.size());
    if (d_.avance && reloj_.AhoraMonotono() >= proximoAviso_) {
      proximoAviso_ = reloj_.AhoraMonotono() + std::chrono::seconds(1);
      d_.avance(recibidos_, total_, false);
    }
    return true;
  }

  void Fin() {
    if (d_.avance) d_.avance(recibidos_, total_, true);
  }

  std::optional<Fichero> archivo;
  std::optional<Error> error;
  Sha256 sha;

 private:
  const std::string& parte_;
  const Descarga& d_;
  Reloj& reloj_;
  Disco& disco_;
  long long total_ = -1;
  long long recibidos_ = 0;
  Monotono proximoAviso_{};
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
  // What is left of a download gone wrong is of no use to anyone.
  const auto borrar = [&](const std::string& ruta) { (void)disco.Borrar(ruta); };
  const std::string nombre = d.base + nombrePaquete();
  const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(
      reloj.AhoraPared().time_since_epoch()).count();
  ClienteHttp http(opcionesDe(d));

  Digest digest;
  auto estado = http.Recibir({"GET", fmt::format("{}.sha256?t={}", nombre, segundos), {}, ""}, digest);
  if (!estado) return estado.error();
  if (*estado != 200) return Error(fmt::format("HTTP {}", *estado));
  const std::string esperado(recortarEspacios(digest.texto));
  // Only 64 lower-case hexadecimal digits can ever match, and the text goes into the
  // package's address as it is: anything else is refused before it shapes a request or
  // costs a download that could not verify.
  if (!esDigest(esperado)) return Error("el paquete descargado está dañado");

  const std::string parte = destino + ".parte";
  Paquete paquete(parte, d, reloj, disco);
  estado = http.Recibir({"GET", nombre + "?sha=" + esperado, {}, ""}, paquete);
  if (paquete.error) {  // the temporary file could not be created or written
    if (paquete.archivo) {
      paquete.archivo.reset();
      borrar(parte);
    }
    return *paquete.error;
  }
  if (!estado) {
    if (paquete.archivo) {
      paquete.archivo.reset();
      borrar(parte);
    }
    return estado.error();
  }
  if (*estado != 200) return Error(fmt::format("HTTP {}", *estado));
  // Synced before the rename: a power cut must never leave a package that is not whole.
  Hecho cierre = disco.Sincronizar(*paquete.archivo);
  if (cierre) cierre = disco.Cerrar(*paquete.archivo);
  if (!cierre) {
    paquete.archivo.reset();
    borrar(parte);
    return cierre;
  }
  auto suma = paquete.sha.Final();
  if (!suma || hex(*suma) != esperado) {
    borrar(parte);
    return Error("el paquete descargado está dañado");
  }
  paquete.Fin();
  return MoverArchivo(parte, destino, disco);
}

}  // namespace bv
