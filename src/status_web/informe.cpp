#include "status_web/informe.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "base/disco.h"
#include "base/fichero.h"
#include "base/json.h"

namespace bv {

namespace {

constexpr const char* kOculto = "***";
// A settings file larger than this is no settings file of ours: it is not read whole.
constexpr std::uint64_t kMaxAjustes = 1024 * 1024;
constexpr std::size_t kTrozo = 64 * 1024;

bool esClaro(const std::vector<std::string>& claros, std::string_view nombre) {
  return std::find(claros.begin(), claros.end(), nombre) != claros.end();
}

void ocultar(Json& objeto, const std::vector<std::string>& claros) {
  for (auto it = objeto.begin(); it != objeto.end(); ++it) {
    if (!esClaro(claros, it.key())) it.value() = kOculto;
  }
}

}  // namespace

std::string jsonSinSecretos(std::string_view texto, const std::vector<std::string>& claros) {
  auto j = analizarJson(texto);
  if (!j || !j->is_object()) return "(no se puede leer)\n";
  ocultar(*j, claros);
  return j->dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string phpSinSecretos(std::string_view texto, const std::vector<std::string>& claros) {
  std::string r;
  while (!texto.empty()) {
    const std::size_t fin = texto.find('\n');
    std::string_view linea = texto.substr(0, fin);
    texto = fin == std::string_view::npos ? std::string_view() : texto.substr(fin + 1);
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    if (linea == "<?php") {
      r += "<?php\n";
      continue;
    }
    // define('NOMBRE', valor); — the name between the first two quotes, checked whole.
    constexpr std::string_view kDefine = "define('";
    if (!linea.starts_with(kDefine)) continue;
    const std::size_t cierre = linea.find('\'', kDefine.size());
    if (cierre == std::string_view::npos) continue;
    const std::string_view nombre = linea.substr(kDefine.size(), cierre - kDefine.size());
    if (nombre.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string_view::npos)
      continue;
    if (esClaro(claros, nombre) && linea.ends_with(");")) {
      r += linea;
      r += '\n';
    } else {
      r += "define('" + std::string(nombre) + "', '" + kOculto + "');\n";
    }
  }
  return r;
}

namespace {

// libarchive's writer, handing what it makes to `escribir`; the first failure is kept.
struct Salida {
  const std::function<Hecho(std::string_view)>& escribir;
  std::optional<Error> fallo;
};

// After the first failure the rest is dropped rather than refused: libarchive, once told of
// a failed write, gives up its compressor without ending it (zlib's state leaks), while a
// writer that goes on can be closed in order. The work stops at the next piece anyway.
la_ssize_t alEscribir(struct archive*, void* datos, const void* buffer, size_t n) {
  auto* s = static_cast<Salida*>(datos);
  if (!s->fallo) {
    if (auto r = s->escribir(std::string_view(static_cast<const char*>(buffer), n)); !r)
      s->fallo = r.error();
  }
  return static_cast<la_ssize_t>(n);
}

struct Liberar {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct LiberarEntrada {
  void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

class Zip {
 public:
  Zip(const std::function<Hecho(std::string_view)>& escribir, Pared ahora)
      : salida_{escribir, std::nullopt},
        a_(archive_write_new()),
        ahora_(std::chrono::system_clock::to_time_t(ahora)) {}

  Hecho Abrir() {
    if (!a_) return Error("no queda memoria para el informe");
    // Without Zip64 every reader opens it, Windows' own included; a report is far from 4 GB.
    if (archive_write_set_format_zip(a_.get()) != ARCHIVE_OK ||
        archive_write_set_options(a_.get(), "zip:!zip64") != ARCHIVE_OK ||
        archive_write_set_bytes_per_block(a_.get(), static_cast<int>(kTrozo)) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a_.get(), 1) != ARCHIVE_OK ||
        archive_write_open2(a_.get(), &salida_, nullptr, alEscribir, nullptr, nullptr) !=
            ARCHIVE_OK) {
      return fallo();
    }
    return {};
  }

  // A member of unknown size: the zip says it after the data, so a file that grows while
  // it is read costs nothing.
  Hecho Empezar(const std::string& nombre) {
    std::unique_ptr<struct archive_entry, LiberarEntrada> e(archive_entry_new());
    if (!e) return Error("no queda memoria para el informe");
    archive_entry_set_pathname(e.get(), nombre.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_mtime(e.get(), ahora_, 0);
    if (archive_write_header(a_.get(), e.get()) != ARCHIVE_OK || salida_.fallo) return fallo();
    return {};
  }

  Hecho Datos(std::string_view datos) {
    if (datos.empty()) return {};
    if (archive_write_data(a_.get(), datos.data(), datos.size()) < 0 || salida_.fallo)
      return fallo();
    return {};
  }

  Hecho Texto(const std::string& nombre, std::string_view texto) {
    if (auto r = Empezar(nombre); !r) return r;
    return Datos(texto);
  }

  Hecho Cerrar() {
    if (archive_write_close(a_.get()) != ARCHIVE_OK || salida_.fallo) return fallo();
    return {};
  }

 private:
  Error fallo() {
    if (salida_.fallo) return *salida_.fallo;
    const char* m = archive_error_string(a_.get());
    return Error(std::string("informe: ") + (m != nullptr ? m : "error del compresor"));
  }

  // Declared first, so it goes last: freeing the archive still flushes through it.
  Salida salida_;
  std::unique_ptr<struct archive, Liberar> a_;
  const std::time_t ahora_;
};

// The part's file; none when it is missing (left out) or unreadable (a note in its place,
// which `escrito` tells).
std::optional<Fichero> abrir(Zip& zip, const ParteInforme& p, Hecho& escrito) {
  auto f = Fichero::Abrir(p.ruta);
  if (f) return std::move(*f);
  if (!es(f.error(), NoExiste()))
    escrito = zip.Texto(p.nombre, "(no se ha podido leer: " + f.error().Mensaje() + ")\n");
  return std::nullopt;
}

// A file's last `cola` bytes (all of it when 0), read piece by piece into the member.
Hecho copiarCola(Zip& zip, const ParteInforme& p) {
  Hecho escrito;
  auto f = abrir(zip, p, escrito);
  if (!f) return escrito;
  auto datos = f->Datos();
  const std::uint64_t tam = datos ? datos->tam : 0;
  std::uint64_t desde = p.cola != 0 && tam > p.cola ? tam - p.cola : 0;
  // A log keeps growing while it is read: what came after the look at its size is left for
  // the next report, so the member ends.
  const std::uint64_t hasta = tam;
  if (auto r = zip.Empezar(p.nombre); !r) return r;
  std::string trozo(kTrozo, '\0');
  while (desde < hasta) {
    const std::size_t pedir =
        static_cast<std::size_t>(std::min<std::uint64_t>(kTrozo, hasta - desde));
    auto n = f->LeerEn(trozo.data(), pedir, desde);
    if (!n) return zip.Datos("\n(no se ha podido leer el resto: " + n.error().Mensaje() + ")\n");
    if (*n == 0) break;
    if (auto r = zip.Datos(std::string_view(trozo.data(), *n)); !r) return r;
    desde += *n;
  }
  return {};
}

Hecho copiarAjustes(Zip& zip, const ParteInforme& p) {
  Hecho escrito;
  auto f = abrir(zip, p, escrito);
  if (!f) return escrito;
  auto datos = f->Datos();
  if (datos && datos->tam > kMaxAjustes)
    return zip.Texto(p.nombre, "(demasiado grande para ser de Brevanto)\n");
  auto texto = LeerArchivo(p.ruta);
  if (!texto)
    return zip.Texto(p.nombre, "(no se ha podido leer: " + texto.error().Mensaje() + ")\n");
  const bool esJson = p.trato == ArchivoInforme::Trato::ObjetoJson;
  return zip.Texto(p.nombre,
                   esJson ? jsonSinSecretos(*texto, p.claros) : phpSinSecretos(*texto, p.claros));
}

}  // namespace

Hecho escribirInforme(const std::vector<ParteInforme>& partes, Pared ahora,
                      const std::function<Hecho(std::string_view)>& escribir) {
  Zip zip(escribir, ahora);
  if (auto r = zip.Abrir(); !r) return r;
  for (const ParteInforme& p : partes) {
    Hecho r;
    if (p.ruta.empty()) {
      r = zip.Texto(p.nombre, p.texto);
    } else if (p.trato == ArchivoInforme::Trato::Cola) {
      r = copiarCola(zip, p);
    } else {
      r = copiarAjustes(zip, p);
    }
    if (!r) return r;
  }
  return zip.Cerrar();
}

}  // namespace bv
