#include "cloud/traslado.h"

#include <archive.h>
#include <archive_entry.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "base/carpetas.h"
#include "base/cerrojo.h"
#include "base/disco.h"
#include "base/fichero.h"
#include "base/json.h"
#include "base/reloj.h"
#include "base/rutas.h"
#include "cloud/nube.h"
#include "http/cliente.h"
#include "http/formulario.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// Of a refusal only this much is read: enough for the cloud's JSON error.
constexpr size_t kMaxRechazo = 2000;

// The hand-over between the download thread (curl's callbacks) and the unpacking thread:
// one piece at a time, so the archive is never ahead of the disk by more than a piece.
class Tuberia final : public PiezasTraslado {
 public:
  explicit Tuberia(Monotono limite) : limite_(limite) {}

  // --- download side
  void Cabeza(long estado, std::string tipo) {
    Llave l(mu_);
    cabeza_ = true;
    estado_ = estado;
    tipo_ = std::move(tipo);
    cambio_.notify_all();
  }
  // Waits until the unpacking took the previous piece. False when it gave up, or the
  // exchange's time ran out meanwhile (the download then stops).
  bool Poner(std::string_view datos) {
    Llave l(mu_);
    while (lleno_ && !cerrado_) {
      if (!l.EsperarHasta(cambio_, limite_) && lleno_ && !cerrado_) {
        agotado_ = true;
        return false;
      }
    }
    if (cerrado_) return false;
    trozo_.assign(datos);
    lleno_ = true;
    cambio_.notify_all();
    return true;
  }
  // The exchange is over: whole, or broken (fallo).
  void Terminar(bool fallo) {
    Llave l(mu_);
    fin_ = true;
    fallo_ = fallo || agotado_;
    cambio_.notify_all();
  }

  // --- unpacking side
  // The status and Content-Type; false when the exchange ended without an answer.
  bool EsperarCabeza(long& estado, std::string& tipo) {
    Llave l(mu_);
    while (!cabeza_ && !fin_) l.Esperar(cambio_);
    estado = estado_;
    tipo = tipo_;
    return cabeza_;
  }
  // The next piece into destino; empty at the end of the body. False when the body broke off.
  bool Tomar(std::string& destino) override {
    Llave l(mu_);
    while (!lleno_ && !fin_) l.Esperar(cambio_);
    destino.clear();
    if (lleno_) {
      destino.swap(trozo_);
      lleno_ = false;
      cambio_.notify_all();
      return true;
    }
    return !fallo_;
  }
  void Cerrar() {
    Llave l(mu_);
    cerrado_ = true;
    cambio_.notify_all();
  }
  bool Cerrado() {
    Llave l(mu_);
    return cerrado_;
  }

 private:
  const Monotono limite_;
  Cerrojo mu_;  // guards every field below
  std::condition_variable cambio_;
  bool cabeza_ BV_GUARDADO_POR(mu_) = false;
  long estado_ BV_GUARDADO_POR(mu_) = 0;
  std::string tipo_ BV_GUARDADO_POR(mu_);
  std::string trozo_ BV_GUARDADO_POR(mu_);
  bool lleno_ BV_GUARDADO_POR(mu_) = false;
  bool fin_ BV_GUARDADO_POR(mu_) = false;
  bool fallo_ BV_GUARDADO_POR(mu_) = false;
  bool agotado_ BV_GUARDADO_POR(mu_) = false;
  bool cerrado_ BV_GUARDADO_POR(mu_) = false;
};

class Productor final : public ClienteHttp::Receptor {
 public:
  explicit Productor(Tuberia& t) : t_(t) {}
  void Tipo(std::string_view tipo) override { tipo_ = std::string(tipo); }
  bool Cabeza(long estado, long long /*largo*/) override {
    t_.Cabeza(estado, std::move(tipo_));
    return true;
  }
  // The unpacking gave up: the download stops even while the server sends nothing.
  bool Seguir() override { return !t_.Cerrado(); }
  bool Trozo(std::string_view datos) override {
    if (!t_.Poner(datos)) {
      parado = true;
      return false;
    }
    return true;
  }
  bool parado = false;

 private:
  Tuberia& t_;
  std::string tipo_;
};

// libarchive's reader over the pieces as they come.
struct Lector {
  explicit Lector(PiezasTraslado& piezas) : t(piezas) {}
  PiezasTraslado& t;
  std::string pieza;
  std::string pendiente;  // what was read ahead to look at the gzip header
  bool roto = false;      // the body broke off: the network, not the archive, is to blame

  static la_ssize_t leer(struct archive* a, void* yo, const void** datos) {
    auto* l = static_cast<Lector*>(yo);
    if (!l->pendiente.empty()) {
      l->pieza.swap(l->pendiente);
      l->pendiente.clear();
    } else if (!l->t.Tomar(l->pieza)) {
      l->roto = true;
      archive_set_error(a, EIO, "la descarga se ha cortado");
      return -1;
    }
    *datos = l->pieza.data();
    return static_cast<la_ssize_t>(l->pieza.size());
  }
};

Error errorDe(struct archive* a) {
  const char* e = archive_error_string(a);
  return Error(e != nullptr ? e : "archivo dañado");
}

std::string nombreDe(struct archive_entry* e) {
  if (const char* u = archive_entry_pathname_utf8(e)) return u;
  if (const char* n = archive_entry_pathname(e)) return n;
  return {};
}

fs::path limpia(const fs::path& p) {
  fs::path r = p.lexically_normal();
  // "a/b/" names "a/b": the trailing separator goes, as the cleaning of paths does elsewhere.
  if (!r.has_filename() && r != r.root_path()) r = r.parent_path();
  return r;
}

Hecho escribirEntrada(struct archive* a, const std::string& destino) {
  // A failure here shows when the file is created.
  (void)crearCarpetas(carpetaDe(destino), 0700);
  auto f = Fichero::Crear(destino, 0600);
  if (!f) return f.error();
  for (;;) {
    const void* bloque = nullptr;
    size_t n = 0;
    la_int64_t desde = 0;
    const int r = archive_read_data_block(a, &bloque, &n, &desde);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return errorDe(a);
    if (auto w = f->Escribir(std::string_view(static_cast<const char*>(bloque), n)); !w) return w;
  }
  return f->Cerrar();
}

}  // namespace

Hecho desempaquetarTraslado(PiezasTraslado& t, const std::string& carpeta) {
  Lector lector(t);
  // Look at the gzip header before libarchive does: it would take anything else for an
  // uncompressed stream.
  while (lector.pendiente.size() < 2) {
    std::string mas;
    if (!t.Tomar(mas)) return sinConexionNube();
    if (mas.empty()) break;
    lector.pendiente += mas;
  }
  if (lector.pendiente.empty()) return Error("gzip: archivo vacío");
  if (lector.pendiente.size() < 2 || static_cast<unsigned char>(lector.pendiente[0]) != 0x1f ||
      static_cast<unsigned char>(lector.pendiente[1]) != 0x8b) {
    return Error("gzip: cabecera no válida");
  }
  struct archive* a = archive_read_new();
  const std::unique_ptr<struct archive, int (*)(struct archive*)> vida(a, archive_read_free);
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open(a, &lector, nullptr, Lector::leer, nullptr) != ARCHIVE_OK) {
    if (lector.roto) return sinConexionNube();
    return errorDe(a);
  }
  for (;;) {
    struct archive_entry* e = nullptr;
    const int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) {
      if (lector.roto) return sinConexionNube();
      return errorDe(a);
    }
    const std::string nombre = nombreDe(e);
    std::string destino;
    if (!dentroDe(carpeta, nombre, destino)) {
      return Error(fmt::format("ruta no válida en el traslado: {}", nombre));
    }
    // Only plain files: a link could point anywhere, a folder comes with its files.
    if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) != nullptr) continue;
    if (auto w = escribirEntrada(a, destino); !w) {
      if (lector.roto) return sinConexionNube();
      return w;
    }
  }
}

bool dentroDe(const std::string& carpeta, std::string_view nombre, std::string& destino) {
  const fs::path base = limpia(ruta(carpeta));
  // An absolute name replaces the base here, and then fails the test below.
  const fs::path junto = limpia(base / ruta(nombre));
  const std::string b = textoRuta(base);
  const std::string j = textoRuta(junto);
  const std::string prefijo = b.ends_with(static_cast<char>(fs::path::preferred_separator))
                                  ? b
                                  : b + static_cast<char>(fs::path::preferred_separator);
  if (!j.starts_with(prefijo) || j.size() == prefijo.size()) return false;
  destino = j;
  return true;
}

Error jsonError(long estado, std::string_view principio) {
  if (auto j = analizarJson(principio); j && j->is_object()) {
    std::string error;
    if (CamposJson(*j).Texto("error", error) && !error.empty()) return Error(error);
  }
  return Error(fmt::format("HTTP {}", estado));
}

Hecho descargarTraslado(const std::map<std::string, std::string>& campos,
                        const std::string& carpeta, std::chrono::milliseconds tiempo) {
  PeticionHttp p = postNube("", "application/x-www-form-urlencoded");
  p.cuerpo = codificarFormulario(campos);

  Tuberia tuberia(RelojReal().AhoraMonotono() + tiempo);
  std::thread descarga([&] {
    ClienteHttp::Opciones o;
    o.total = tiempo;
    ClienteHttp http(o);
    Productor productor(tuberia);
    auto r = http.Recibir(p, productor);
    tuberia.Terminar(!r);
  });
  // Whatever happens below, the download is told to stop and waited for: the body is
  // closed on every path.
  struct Cierre {
    Tuberia& t;
    std::thread& hilo;
    ~Cierre() {
      t.Cerrar();
      hilo.join();
    }
  } cierre{tuberia, descarga};

  long estado = 0;
  std::string tipo;
  if (!tuberia.EsperarCabeza(estado, tipo)) return sinConexionNube();
  if (estado != 200 || tipo.find("gzip") == std::string::npos) {
    std::string principio;
    std::string pieza;
    while (principio.size() < kMaxRechazo && tuberia.Tomar(pieza) && !pieza.empty()) {
      principio.append(pieza, 0, kMaxRechazo - principio.size());
    }
    return jsonError(estado, principio);
  }
  return desempaquetarTraslado(tuberia, carpeta);
}

}  // namespace bv
