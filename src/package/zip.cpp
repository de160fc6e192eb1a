#include "package/zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "base/carpetas.h"
#include "base/rutas.h"
#include "base/texto.h"
#include "package/entrada.h"
#include "package/version.h"

namespace bv {
namespace {

constexpr size_t kBloqueCopia = 1 << 16;
constexpr size_t kMaxVersion = 64;

Error errorDe(struct archive* a, std::string_view que) {
  const char* e = archive_error_string(a);
  return Error(std::string(que) + ": " + (e != nullptr ? e : "error desconocido"));
}

std::string nombreDe(struct archive_entry* e) {
  // The name as stored: UTF-8 when the archive says so, else its bytes as they are.
  if (const char* u = archive_entry_pathname_utf8(e)) return u;
  if (const char* n = archive_entry_pathname(e)) return n;
  return {};
}

}  // namespace

// One libarchive reader over the open file; its callbacks read through the `Fichero`.
struct Zip::Pasada {
  Zip& zip;
  std::vector<char> bloque;
  std::uint64_t posicion = 0;
  struct archive* a = archive_read_new();

  Pasada(Zip& z, size_t tam) : zip(z), bloque(tam) {}
  ~Pasada() { archive_read_free(a); }
  Pasada(const Pasada&) = delete;
  Pasada& operator=(const Pasada&) = delete;

  static la_ssize_t leer(struct archive* a, void* yo, const void** datos) {
    auto* p = static_cast<Pasada*>(yo);
    auto n = p->zip.archivo_.LeerEn(p->bloque.data(), p->bloque.size(), p->posicion);
    if (!n) {
      archive_set_error(a, EIO, "%s", n.error().Mensaje().c_str());
      return -1;
    }
    *datos = p->bloque.data();
    p->posicion += *n;
    return static_cast<la_ssize_t>(*n);
  }

  static la_int64_t buscar(struct archive* /*a*/, void* yo, la_int64_t desde, int origen) {
    auto* p = static_cast<Pasada*>(yo);
    const auto tam = static_cast<la_int64_t>(p->zip.Tamano());
    la_int64_t nueva = desde;
    if (origen == SEEK_CUR) nueva += static_cast<la_int64_t>(p->posicion);
    if (origen == SEEK_END) nueva += tam;
    if (nueva < 0) return ARCHIVE_FATAL;
    p->posicion = static_cast<std::uint64_t>(nueva);
    return nueva;
  }

  static la_int64_t saltar(struct archive* /*a*/, void* yo, la_int64_t pedido) {
    auto* p = static_cast<Pasada*>(yo);
    p->posicion += static_cast<std::uint64_t>(pedido);
    return pedido;
  }

  Hecho abrir() {
    if (a == nullptr) return Error("no hay memoria para leer el paquete");
    archive_read_support_format_zip_seekable(a);
    archive_read_set_read_callback(a, &Pasada::leer);
    archive_read_set_seek_callback(a, &Pasada::buscar);
    archive_read_set_skip_callback(a, &Pasada::saltar);
    archive_read_set_callback_data(a, this);
    if (archive_read_open1(a) != ARCHIVE_OK) return errorDe(a, "abrir " + zip.Ruta());
    return {};
  }
};

Resultado<std::unique_ptr<Zip>> Zip::Abrir(const std::string& ruta) {
  auto f = Fichero::Abrir(ruta);
  if (!f) return f.error();
  auto datos = f->Datos();
  if (!datos) return envolver("abrir " + ruta, datos.error());
  if (!datos->regular) return Error("abrir " + ruta + ": " + textoDelSistema(EISDIR));
  std::unique_ptr<Zip> zip(new Zip(std::move(*f), datos->tam));
  {
    Pasada p(*zip, 4096);
    if (auto r = p.abrir(); !r) return r.error();
  }
  return zip;
}

Hecho Zip::Recorrer(size_t bloque, const Visita& f) {
  Pasada p(*this, bloque);
  if (auto r = p.abrir(); !r) return r;
  for (;;) {
    struct archive_entry* e = nullptr;
    const int r = archive_read_next_header(p.a, &e);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return errorDe(p.a, "leer " + Ruta());
    auto hecho = f(p.a, e, nombreDe(e));
    if (!hecho) return hecho.error();
    if (*hecho) return {};
  }
}

Resultado<std::string> leerVersion(Zip& zip) {
  if (zip.version_) return *zip.version_;
  std::optional<std::string> version;
  auto r = zip.Recorrer(
      4096,
      [&](struct archive* a, struct archive_entry*, const std::string& nombre) -> Resultado<bool> {
        if (nombre != "version.txt") return false;
        char texto[kMaxVersion];
        size_t n = 0;
        while (n < kMaxVersion) {
          const la_ssize_t leidos = archive_read_data(a, texto + n, kMaxVersion - n);
          if (leidos < 0) return errorDe(a, "leer version.txt");
          if (leidos == 0) break;
          n += static_cast<size_t>(leidos);
        }
        version = std::string(recortarEspacios(std::string_view(texto, n)));
        return true;
      });
  if (!r) return r.error();
  if (!version) return Error("no es un paquete de Brevanto Local");
  if (!versionValida(*version)) return Error("versión del paquete no válida");
  zip.version_ = version;
  return *version;
}

namespace {

// carpeta and the folders between it and destino.
void anotarCarpetas(std::set<std::string>& carpetas, const std::string& destino,
                    const std::string& carpeta) {
  for (std::filesystem::path p = ruta(carpeta); textoRuta(p).size() > destino.size();
       p = p.parent_path()) {
    if (!carpetas.insert(textoRuta(p)).second) break;
  }
}

}  // namespace

Hecho extraer(Zip& zip, const std::string& destino, const std::function<void(int)>& avance,
              Disco& disco) {
  // Progress is where the entry's header lies between the first entry and the end of the
  // file: the data in front of the archive (a program) does not count.
  std::optional<la_int64_t> inicio;
  std::string ultimaCarpeta;                   // entries come folder by folder: each is made once
  std::set<std::string> carpetas = {destino};  // every folder made, to sync at the end
  auto r =
      zip.Recorrer(kBloqueCopia,
                   [&](struct archive* a, struct archive_entry* e,
                       const std::string& nombre) -> Resultado<bool> {
                     const la_int64_t aqui = archive_read_header_position(a);
                     if (!inicio) inicio = aqui;
                     const auto donde = rutaDeEntrada(destino, nombre);
                     if (!donde) return Error("ruta no válida en el paquete: " + nombre);
                     if (archive_entry_filetype(e) == AE_IFDIR) {
                       // A folder that cannot be made shows up as the failure of the first file
                       // inside it.
                       (void)crearCarpetas(*donde, 0755, disco);
                       anotarCarpetas(carpetas, destino, *donde);
                     } else {
                       const std::string carpeta = textoRuta(ruta(*donde).parent_path());
                       if (carpeta != ultimaCarpeta) {
                         if (auto c = crearCarpetas(carpeta, 0755, disco); !c) return c.error();
                         anotarCarpetas(carpetas, destino, carpeta);
                         ultimaCarpeta = carpeta;
                       }
                       const unsigned permisos = (archive_entry_perm(e) & 0111) != 0 ? 0755 : 0644;
                       if (auto c = copiarDeZip(a, *donde, permisos, disco); !c) return c.error();
                     }
                     if (avance) {
                       const auto total = static_cast<la_int64_t>(zip.Tamano()) - *inicio;
                       const la_int64_t hecho = aqui - *inicio;
                       avance(total > 0 && hecho > 0
                                  ? static_cast<int>(std::min<la_int64_t>(99, hecho * 100 / total))
                                  : 0);
                     }
                     return false;
                   });
  if (!r) return r;
  // A synced file whose name is not durable yet can vanish in a cut that keeps the mark:
  // the deepest folders first, so that each name is durable before its parent's.
  for (auto c = carpetas.rbegin(); c != carpetas.rend(); ++c) {
    if (auto s = disco.SincronizarCarpeta(*c); !s) return s;
  }
  if (avance) avance(100);
  return r;
}

Hecho copiarDeZip(struct archive* a, const std::string& destino, unsigned permisos, Disco& disco) {
  auto f = disco.Crear(destino, permisos);
  if (!f) return f.error();
  std::vector<char> bloque(kBloqueCopia);
  for (;;) {
    const la_ssize_t n = archive_read_data(a, bloque.data(), bloque.size());
    if (n == 0) break;
    // Negative also for a checksum that does not match (libarchive's warning).
    if (n < 0) return errorDe(a, "descomprimir " + destino);
    if (auto r = disco.Escribir(*f, std::string_view(bloque.data(), static_cast<size_t>(n))); !r)
      return r;
  }
  if (auto r = disco.Sincronizar(*f); !r) return r;
  return disco.Cerrar(*f);
}

}  // namespace bv
