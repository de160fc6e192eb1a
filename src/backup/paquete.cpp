#include "backup/paquete.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "backup/conversion_utf8.h"
#include "backup/recorrido.h"
#include "base/cripto.h"
#include "base/diario.h"
#include "base/fichero.h"
#include "base/rutas.h"

namespace bv {
namespace {

// Small: the tills get their turn between two blocks, and a block run while one starts is short.
constexpr size_t kBloque = 1 << 14;

struct CerrarArchive {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct LiberarEntrada {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Where libarchive's output goes: our own file, so that its errors keep the system's words.
struct Salida {
  Fichero* fichero;
  std::optional<Error> error;
};

la_ssize_t alEscribir(archive* a, void* usuario, const void* datos, size_t n) {
  auto* s = static_cast<Salida*>(usuario);
  if (auto r = s->fichero->Escribir(std::string_view(static_cast<const char*>(datos), n)); !r) {
    s->error = r.error();
    archive_set_error(a, EIO, "%s", r.error().Mensaje().c_str());
    return -1;
  }
  return static_cast<la_ssize_t>(n);
}

// Adding a file either fails before anything of it reached the archive (then the archive is
// intact and the file can be left out) or after its header (then the archive is broken).
struct FalloAlAnadir {
  Error error;
  bool archivoRoto;
};

class Empaquetador {
 public:
  Empaquetador(archive* a, Salida& salida, Sha256& hash, const std::function<void()>& ceder)
      : a_(a), salida_(salida), hash_(hash), ceder_(ceder) {}

  std::optional<FalloAlAnadir> Anadir(const std::string& ruta, const std::string& nombre) {
    auto f = Fichero::Abrir(ruta);
    if (!f) return FalloAlAnadir{f.error(), false};
    auto d = f->Datos();
    if (!d) return FalloAlAnadir{d.error(), false};
    if (!d->regular) return FalloAlAnadir{Error(ruta + ": no es un archivo normal"), false};

    std::unique_ptr<archive_entry, LiberarEntrada> e(archive_entry_new());
    archive_entry_set_pathname_utf8(e.get(), nombre.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0600);
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(d->tam));
    archive_entry_set_mtime(e.get(), d->segundos + (d->nanos >= 500000000 ? 1 : 0), 0);
    archive_entry_set_uid(e.get(), 0);
    archive_entry_set_gid(e.get(), 0);
    if (const int r = archive_write_header(a_, e.get()); r != ARCHIVE_OK) {
      // Only a refused entry leaves the archive as it was; a warning means that a header was
      // written all the same, and a fatal error that the archive is lost.
      return FalloAlAnadir{errorDelArchivo(nombre), r != ARCHIVE_FAILED};
    }

    hash_.Anadir(nombre);
    hash_.Anadir("\0", 1);
    std::uint64_t copiados = 0;
    for (;;) {
      if (ceder_) ceder_();
      auto n = f->Leer(bloque_.data(), bloque_.size());
      if (!n) return FalloAlAnadir{n.error(), true};
      if (*n == 0) break;
      copiados += *n;
      if (copiados > d->tam) break;
      if (archive_write_data(a_, bloque_.data(), *n) < 0) {
        return FalloAlAnadir{errorDelArchivo(nombre), true};
      }
      hash_.Anadir(bloque_.data(), *n);
    }
    if (copiados != d->tam) {
      // The header promised another size: the entry cannot be finished truthfully.
      return FalloAlAnadir{Error(ruta + ": ha cambiado de tamaño mientras se copiaba"), true};
    }
    if (archive_write_finish_entry(a_) != ARCHIVE_OK) {
      return FalloAlAnadir{errorDelArchivo(nombre), true};
    }
    return std::nullopt;
  }

  Error errorDelArchivo(const std::string& nombre) const {
    if (salida_.error) return *salida_.error;
    const char* m = archive_error_string(a_);
    return Error(
        fmt::format("archivo de copia, entrada \"{}\": {}", nombre, m ? m : "error desconocido"));
  }

 private:
  archive* a_;
  Salida& salida_;
  Sha256& hash_;
  const std::function<void()>& ceder_;
  std::vector<char> bloque_ = std::vector<char>(kBloque);
};

}  // namespace

Resultado<CopiaEmpaquetada> empaquetarCopia(const std::string& archivo,
                                            const std::string& carpetaCopia, const std::string& app,
                                            const std::function<void()>& ceder) {
  auto conversion = ConversionUtf8::Activar();
  if (!conversion) return conversion.error();
  auto fichero = Fichero::Crear(archivo, 0600);
  if (!fichero) return fichero.error();
  // An older file keeps its wider bits through the creation; this one holds private data.
  if (auto p = fichero->FijarPermisos(0600); !p) return p.error();

  Salida salida{&*fichero, std::nullopt};
  std::unique_ptr<archive, CerrarArchive> a(archive_write_new());
  if (!a) return Error("archivo de copia: sin memoria");
  const auto fallo = [&](const char* que) -> Error {
    if (salida.error) return *salida.error;
    const char* m = archive_error_string(a.get());
    return Error(fmt::format("archivo de copia: {}: {}", que, m ? m : "error desconocido"));
  };
  // Restricted pax: plain ustar headers, and a PAX header only where ustar cannot say it.
  // No timestamp in the gzip header, so that equal content packs to equal bytes.
  if (archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK ||
      archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK ||
      archive_write_set_filter_option(a.get(), "gzip", "timestamp", nullptr) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK) {
    return fallo("preparar");
  }
  if (archive_write_open(a.get(), &salida, nullptr, alEscribir, nullptr) != ARCHIVE_OK) {
    return fallo("abrir");
  }

  Sha256 hash;
  Empaquetador emp(a.get(), salida, hash, ceder);
  for (const char* nombre : {"bd.sql", "ajustes.json"}) {
    if (auto f = emp.Anadir(unirRuta(carpetaCopia, nombre), nombre)) return f->error;
  }
  CopiaEmpaquetada r;
  std::optional<Error> roto;
  for (const char* carpeta : {"MyFiles", "Privado"}) {
    recorrerCopia(app, carpeta, [&](const std::string& nombre) {
      if (roto) return;
      auto f = emp.Anadir(unirRuta(app, nombre), nombre);
      if (!f) return;
      if (f->archivoRoto) {
        roto = f->error;
        return;
      }
      // One unreadable file must not cost the shop the rest of the folder.
      ++r.omitidos;
      Registrar("copia en la nube: \"{}\" queda fuera de esta copia: {}", nombre,
                f->error.Mensaje());
    });
    if (roto) return *roto;
  }

  if (archive_write_close(a.get()) != ARCHIVE_OK) return fallo("terminar");
  if (auto c = fichero->Cerrar(); !c) return c.error();
  auto digest = hash.Final();
  if (!digest) return digest.error();
  r.hash = hex(*digest);
  return r;
}

}  // namespace bv
