/*
 * Reads, replaces, moves, appends to and copies files, and flushes whole trees, all through a
 * Disco that the caller can substitute. DiscoSistema, the real one, forwards to Fichero and
 * std::filesystem. Replacing a file follows a fixed order: write a temporary file beside it,
 * flush, close, rename over the target, then flush the folder, so that a power cut leaves either
 * the old content or the new. Failures come back as values, and the caller gets the first one.
 */
#include "base/disco.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/aleatorio.h"
#include "base/rutas.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// Marks a missing folder with NoExiste so that callers can tell it from one that cannot be read; a
// path that is not a folder counts as missing.
Error errorDeListar(const std::string& carpeta, const std::error_code& ec) {
  std::string mensaje = "leer " + carpeta + ": " + ec.message();
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    return Error(std::move(mensaje), NoExiste());
  }
  return Error(std::move(mensaje));
}

class DiscoSistema final : public Disco {
 public:
  Resultado<Fichero> Abrir(const std::string& ruta) override { return Fichero::Abrir(ruta); }
  Resultado<Fichero> Crear(const std::string& ruta, unsigned permisos) override {
    return Fichero::Crear(ruta, permisos);
  }
  Resultado<Fichero> Anexar(const std::string& ruta, unsigned permisos) override {
    return Fichero::Anexar(ruta, permisos);
  }
  Resultado<size_t> Leer(Fichero& a, void* destino, size_t n) override {
    return a.Leer(destino, n);
  }
  Hecho Escribir(Fichero& a, std::string_view datos) override { return a.Escribir(datos); }
  Hecho Sincronizar(Fichero& a) override { return a.Sincronizar(); }
  Hecho Cerrar(Fichero& a) override { return a.Cerrar(); }
  Hecho Renombrar(const std::string& de, const std::string& a) override {
    return Fichero::Renombrar(de, a);
  }
  Hecho SincronizarCarpeta(const std::string& carpeta) override {
    return Fichero::SincronizarCarpeta(carpeta);
  }
  Resultado<bool> CrearCarpeta(const std::string& r, unsigned permisos) override {
    return Fichero::CrearCarpeta(r, permisos);
  }
  // The system's rename takes folders as well; on Windows it never replaces one.
  Hecho RenombrarCarpeta(const std::string& de, const std::string& a) override {
    return Fichero::Renombrar(de, a);
  }

  Hecho BorrarCarpeta(const std::string& r) override {
    std::error_code ec;
    // Removes a folder only when it is empty; a path that does not exist sets no error and counts
    // as removed.
    fs::remove(ruta(r), ec);
    if (ec) return Error("borrar " + r + ": " + ec.message());
    return {};
  }

  Hecho Borrar(const std::string& r) override {
    std::error_code ec;
    fs::remove(ruta(r), ec);
    if (ec) return Error("borrar " + r + ": " + ec.message());
    return {};
  }

  Resultado<std::vector<EntradaCarpeta>> Listar(const std::string& carpeta) override {
    std::vector<EntradaCarpeta> l;
    std::error_code ec;
    fs::directory_iterator it(ruta(carpeta), ec);
    if (ec) return errorDeListar(carpeta, ec);
    // A failed increment also turns it into the end iterator, so the loop alone cannot tell an
    // error from a finished listing; the check after it does.
    for (const fs::directory_iterator fin; it != fin; it.increment(ec)) {
      if (ec) break;
      std::error_code ec2;
      EntradaCarpeta e;
      e.nombre = textoRuta(it->path().filename());
      // The link itself is examined, so a link to a folder is not marked as one and
      // sincronizarArbol cannot go round in circles through it.
      e.carpeta = fs::is_directory(it->symlink_status(ec2)) && !ec2;
      const fs::file_status st = it->status(ec2);
      if (!ec2) e.permisos = static_cast<unsigned>(st.permissions()) & 0777u;
      l.push_back(std::move(e));
    }
    if (ec) return errorDeListar(carpeta, ec);
    // std::string compares char as unsigned: ascending byte order, as UTF-8 needs.
    std::sort(l.begin(), l.end(),
              [](const EntradaCarpeta& a, const EntradaCarpeta& b) { return a.nombre < b.nombre; });
    return l;
  }
};

}  // namespace

Disco& DiscoDelSistema() {
  static DiscoSistema d;
  return d;
}

std::string carpetaDe(const std::string& r) {
  const fs::path p = ruta(r).parent_path();
  // "notas.txt" has no parent and gives ".", so the result always names a folder that can be
  // flushed; "/a/b" gives "/a".
  return p.empty() ? std::string(".") : textoRuta(p);
}

Resultado<std::string> LeerArchivo(const std::string& ruta, Disco& disco) {
  auto f = disco.Abrir(ruta);
  if (!f) return f.error();
  std::string datos;
  char bloque[1 << 16];
  for (;;) {
    auto n = disco.Leer(*f, bloque, sizeof bloque);
    if (!n) return n.error();
    if (*n == 0) break;
    datos.append(bloque, *n);
  }
  (void)disco.Cerrar(*f);  // read already: a failure to close loses nothing
  return datos;
}

Hecho ReemplazarArchivo(const std::string& ruta, std::string_view datos, unsigned permisos,
                        Disco& disco) {
  // Unique per process and call, so concurrent writers never share a temporary file; it
  // starts with ".nuevo" so that a leftover of a cut is recognisable.
  const std::string temporal = ruta + ".nuevo-" + aleatorio(6);
  // Private to its owner until permisos are set, which happens before the first byte is written.
  auto f = disco.Crear(temporal, 0600);
  if (!f) return f.error();
  const auto abandonar = [&](const Error& e) -> Hecho {
    {
      // Closed also when closing fails: Windows removes no file that is still open.
      Fichero cerrado = std::move(*f);
      (void)disco.Cerrar(cerrado);
    }
    (void)disco.Borrar(temporal);
    return e;
  };
  if (auto r = f->FijarPermisos(permisos); !r) return abandonar(r.error());
  if (auto r = disco.Escribir(*f, datos); !r) return abandonar(r.error());
  // Flushed before the rename: otherwise a cut could leave the final name on incomplete data.
  if (auto r = disco.Sincronizar(*f); !r) return abandonar(r.error());
  if (auto r = disco.Cerrar(*f); !r) return abandonar(r.error());
  if (auto r = disco.Renombrar(temporal, ruta); !r) return abandonar(r.error());
  // An error here comes after the rename, so ruta already has the new content.
  return disco.SincronizarCarpeta(carpetaDe(ruta));
}

Hecho MoverArchivo(const std::string& de, const std::string& a, Disco& disco) {
  if (auto r = disco.Renombrar(de, a); !r) return r;
  // Moving x/f to y/f flushes y and then x; within one folder a single flush covers both names.
  const std::string carpeta = carpetaDe(a);
  if (auto r = disco.SincronizarCarpeta(carpeta); !r) return r;
  // The old name's removal matters too: a cut must not bring it back beside the new one.
  if (const std::string origen = carpetaDe(de); origen != carpeta)
    return disco.SincronizarCarpeta(origen);
  return {};
}

Hecho AnexarArchivo(const std::string& ruta, std::string_view datos, unsigned permisos,
                    Disco& disco) {
  auto a = disco.Anexar(ruta, permisos);
  if (!a) return a.error();
  if (datos.empty()) return {};
  return disco.Escribir(*a, datos);
}

Hecho copiarArchivo(const std::string& origen, const std::string& destino, unsigned permisos,
                    Disco& disco) {
  auto de = disco.Abrir(origen);
  if (!de) return de.error();
  // Owner write is always added, so 0444 becomes 0644: sincronizarArbol opens files for appending
  // and needs it. Bits above 0777 are dropped.
  auto a = disco.Crear(destino, (permisos & 0777) | 0200);
  if (!a) return a.error();
  std::vector<char> bloque(1 << 16);
  for (;;) {
    auto n = disco.Leer(*de, bloque.data(), bloque.size());
    if (!n) return n.error();
    if (*n == 0) break;
    if (auto r = disco.Escribir(*a, std::string_view(bloque.data(), *n)); !r) return r;
  }
  // This flushes the contents only; the new entry in its folder is left to the caller, for example
  // through sincronizarArbol.
  if (auto r = disco.Sincronizar(*a); !r) return r;
  return disco.Cerrar(*a);
}

Hecho sincronizarArbol(const std::string& carpeta, Disco& disco) {
  auto entradas = disco.Listar(carpeta);
  if (!entradas) return entradas.error();
  for (const EntradaCarpeta& e : *entradas) {
    const std::string r = unirRuta(carpeta, e.nombre);
    if (e.carpeta) {
      if (auto s = sincronizarArbol(r, disco); !s) return s;
      continue;
    }
    // Opened for appending because Windows flushes only handles that can write, and this mode
    // leaves the content as it is.
    auto f = disco.Anexar(r, 0600);
    if (!f) return f.error();
    // Both run before either is checked, so the file is closed even when flushing fails; the flush
    // error is then the one reported.
    Hecho s = disco.Sincronizar(*f);
    Hecho c = disco.Cerrar(*f);
    if (!s) return s;
    if (!c) return c;
  }
  return disco.SincronizarCarpeta(carpeta);
}

}  // namespace bv
