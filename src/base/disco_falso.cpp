/*
 * Passes disk operations on to debajo_ while keeping enough history to take the tree back to its
 * last synced state. An operation takes the lock, asks antes whether it must fail, acts on the
 * disk below, notes what changed and ends with despues, which may cut the power. Files are nodes,
 * so contents follow a file through its renames: nombres_ says which node a path names now,
 * durables_ which one it goes back to. What is about to be overwritten or removed has to be read
 * before the disk below is touched, since cortar restores only what was remembered.
 */
#include "base/disco_falso.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/carpetas.h"
#include "base/rutas.h"

namespace bv {
namespace {

// The verb that starts an error message. Escribir, Sincronizar, Cerrar and SincronizarCarpeta
// share the default, so a failed sync reads as a failed write.
const char* verbo(DiscoFalso::Operacion op) {
  using O = DiscoFalso::Operacion;
  switch (op) {
    case O::Abrir:
      return "abrir";
    case O::Crear:
    case O::CrearCarpeta:
      return "crear";
    case O::Anexar:
      return "abrir";
    case O::Leer:
    case O::Listar:
      return "leer";
    case O::Renombrar:
    case O::RenombrarCarpeta:
      return "mover";
    case O::Borrar:
    case O::BorrarCarpeta:
      return "borrar";
    default:
      return "escribir";
  }
}

// Windows takes both separators; the fake keeps one, so that what is under a folder is told
// by its name however the caller joined it.
std::string clave(std::string r) {
  // Elsewhere a backslash is an ordinary character of a file name and has to stay.
  if constexpr (std::filesystem::path::preferred_separator != '/')
    std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

// antes passes the path as the caller spelled it, not its clave, so the message names what was
// asked for.
Error errorDe(DiscoFalso::Operacion op, const std::string& ruta, DiscoFalso::Falla falla) {
  const int codigo = falla == DiscoFalso::Falla::DiscoLleno ? ENOSPC : EIO;
  return Error(std::string(verbo(op)) + " " + ruta + ": " + textoDelSistema(codigo));
}

}  // namespace

void DiscoFalso::Fallar(Operacion op, std::string ruta, Falla falla) {
  Llave l(estado_mu_);
  reglas_.push_back({op, clave(std::move(ruta)), falla});
}

void DiscoFalso::FallarLlamada(int n, Falla falla) {
  Llave l(estado_mu_);
  // Kept as an absolute call number: after 5 calls, n = 2 is stored as 7. antes counts before it
  // looks here, so n = 1 is the next call.
  llamadasQueFallan_[llamadas_ + n] = falla;
}

void DiscoFalso::CortarTras(int n) {
  Llave l(estado_mu_);
  cortarTras_ = llamadas_ + n;
}

void DiscoFalso::Cortar() {
  Llave l(estado_mu_);
  cortar();
  // Calls work again and a pending CortarTras is dropped, but the rules and numbered failures stay
  // in force.
  cortado_ = false;
  cortarTras_ = 0;
}

int DiscoFalso::Llamadas() const {
  Llave l(estado_mu_);
  return llamadas_;
}

bool DiscoFalso::Cortado() const {
  Llave l(estado_mu_);
  return cortado_;
}

std::optional<Error> DiscoFalso::antes(Operacion op, const std::string& dada,
                                       const std::string& otraDada) {
  const std::string ruta = clave(dada);
  const std::string otra = clave(otraDada);
  // Counted before anything is decided, so refused calls have a number too, those after a cut
  // included.
  ++llamadas_;
  if (cortado_) return Error(std::string(verbo(op)) + " " + dada + ": sin corriente");
  if (auto it = llamadasQueFallan_.find(llamadas_); it != llamadasQueFallan_.end()) {
    return errorDe(op, dada, it->second);
  }
  for (const Regla& r : reglas_) {
    // A plain text prefix, not a folder test: a rule on "d/f" also hits "d/f.tmp", which is how a
    // rule on a target reaches a temporary whose name starts with it.
    if (r.op == op && (ruta.starts_with(r.ruta) || (!otra.empty() && otra.starts_with(r.ruta)))) {
      return errorDe(op, dada, r.falla);
    }
  }
  return std::nullopt;
}

void DiscoFalso::despues() {
  // Runs after the operation below, so the nth call has taken effect and still returns its own
  // result; what the cut undoes shows only afterwards. Zero means no cut is planned.
  if (cortarTras_ != 0 && llamadas_ == cortarTras_) {
    cortar();
    cortado_ = true;
  }
}

// A path seen for the first time is taken as durable as it is now.
int DiscoFalso::conocer(const std::string& ruta) {
  if (auto it = nombres_.find(ruta); it != nombres_.end()) return it->second;
  int nodo = kNada;
  // Read from the disk below, so this is neither counted nor made to fail. A path that can't be
  // read is remembered as kNada, which lets a later creation there be told from a rewrite.
  if (auto datos = LeerArchivo(ruta, debajo_)) {
    nodo = static_cast<int>(nodos_.size());
    nodos_.push_back({std::move(*datos), ruta});
  }
  nombres_[ruta] = nodo;
  return nodo;
}

void DiscoFalso::nombrar(const std::string& ruta, int nodo) {
  conocer(ruta);
  // Only the first change since the folder's sync is kept: if a path goes from node 2 to kNada and
  // then to node 5, a cut still gives it node 2.
  durables_.try_emplace(ruta, nombres_[ruta]);
  // The file that loses this name must not be read back through it, or a sync would store another
  // file's contents as its own.
  if (const int antes = nombres_[ruta]; antes != kNada)
    nodos_[static_cast<size_t>(antes)].ruta.clear();
  nombres_[ruta] = nodo;
  if (nodo != kNada) nodos_[static_cast<size_t>(nodo)].ruta = ruta;
}

void DiscoFalso::moverDebajo(const std::string& de, const std::string& a) {
  // With the slash, moving "d/vieja" leaves "d/vieja2" alone. The entry of the folder itself
  // doesn't match either and stays under its old name, where a cut puts the folder back.
  const std::string prefijo = de + "/";
  const auto mover = [&](auto& m) {
    std::remove_reference_t<decltype(m)> movidos;
    for (auto it = m.begin(); it != m.end();) {
      if (it->first.starts_with(prefijo)) {
        // The rest keeps its slash: from "d/vieja" to "d/movida", "d/vieja/a/f" gives "/a/f" and
        // so "d/movida/a/f". Collected aside, so the loop can't meet a moved key again.
        movidos[a + it->first.substr(de.size())] = it->second;
        it = m.erase(it);
      } else {
        ++it;
      }
    }
    m.merge(movidos);
  };
  mover(nombres_);
  mover(durables_);
  mover(carpetas_);
  for (Nodo& n : nodos_) {
    if (n.ruta.starts_with(prefijo)) n.ruta = a + n.ruta.substr(de.size());
  }
}

void DiscoFalso::cortar() {
  // Folders first, the latest rename first: the files below follow them back.
  for (auto it = carpetasMovidas_.rbegin(); it != carpetasMovidas_.rend(); ++it) {
    (void)debajo_.RenombrarCarpeta(it->a, it->de);
    moverDebajo(it->a, it->de);
    // The names under the folder's later name are free again, so the history renombrarCarpeta set
    // aside returns to them.
    nombres_.merge(it->nombres);
    durables_.merge(it->durables);
    carpetas_.merge(it->carpetas);
  }
  carpetasMovidas_.clear();
  // Then the folders: the removed ones back, parents first (the map's order), for the files
  // that come back into them; the new ones away with all they hold.
  for (const auto& [ruta, permisos] : carpetas_) {
    if (permisos) {
      (void)debajo_.CrearCarpeta(ruta, *permisos);
    } else {
      (void)borrarArbol(ruta, debajo_);
    }
  }
  carpetas_.clear();
  std::map<std::string, int> quedan;
  // After an unsynced rename of x (node 3) to y, nombres_ has x as kNada and y as 3, durables_ the
  // reverse. So x is written again from node 3 and y is removed.
  for (const auto& [ruta, nodo] : nombres_) {
    const auto d = durables_.find(ruta);
    quedan[ruta] = d != durables_.end() ? d->second : nodo;
  }
  // Cleared for all first: only the nodes that get a name below have one after the cut.
  for (Nodo& n : nodos_) n.ruta.clear();
  for (auto& [ruta, nodo] : quedan) {
    if (nodo == kNada) {
      (void)debajo_.Borrar(ruta);
      continue;
    }
    // Written below directly: what is on the disk now is, by definition, what survived.
    auto f = debajo_.Crear(ruta, 0600);
    if (!f) {
      nodo = kNada;  // its folder did not survive
      continue;
    }
    Nodo& n = nodos_[static_cast<size_t>(nodo)];
    n.ruta = ruta;
    (void)debajo_.Escribir(*f, n.durable);
    (void)debajo_.Cerrar(*f);
  }
  nombres_ = std::move(quedan);
  durables_.clear();
  // Handles from before the cut lead to no node now, so a later sync through one changes no
  // durable contents.
  abiertos_.clear();
}

Resultado<Fichero> DiscoFalso::Abrir(const std::string& rutaDada) {
  const std::string ruta = clave(rutaDada);
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::Abrir, rutaDada, {})) return *e;
  auto r = debajo_.Abrir(rutaDada);
  despues();
  return r;
}

Resultado<Fichero> DiscoFalso::abrirParaEscribir(Operacion op, const std::string& rutaDada,
                                                 unsigned permisos) {
  const std::string ruta = clave(rutaDada);
  Llave l(estado_mu_);
  if (auto e = antes(op, rutaDada, {})) return *e;
  // Before the open, because Crear truncates: this is the last chance to read the contents that a
  // cut must bring back.
  int nodo = conocer(ruta);
  auto r = op == Operacion::Crear ? debajo_.Crear(rutaDada, permisos)
                                  : debajo_.Anexar(rutaDada, permisos);
  if (r) {
    // Truncating an existing file changes its data, not its name: that waits for a sync.
    if (nodo == kNada) {
      nodo = static_cast<int>(nodos_.size());
      nodos_.push_back({std::string(), ruta});
      // The node starts with empty durable contents and the path's durable state is kNada, so the
      // file needs its own sync and its folder's to survive whole.
      nombrar(ruta, nodo);
    }
    abiertos_[r->Manejador()] = nodo;
  }
  despues();
  return r;
}

Resultado<Fichero> DiscoFalso::Crear(const std::string& ruta, unsigned permisos) {
  return abrirParaEscribir(Operacion::Crear, ruta, permisos);
}

Resultado<Fichero> DiscoFalso::Anexar(const std::string& ruta, unsigned permisos) {
  return abrirParaEscribir(Operacion::Anexar, ruta, permisos);
}

Resultado<size_t> DiscoFalso::Leer(Fichero& a, void* destino, size_t n) {
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::Leer, a.Ruta(), {})) return *e;
  auto r = debajo_.Leer(a, destino, n);
  despues();
  return r;
}

Hecho DiscoFalso::Escribir(Fichero& a, std::string_view datos) {
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::Escribir, a.Ruta(), {})) return *e;
  auto r = debajo_.Escribir(a, datos);
  despues();
  return r;
}

Hecho DiscoFalso::Sincronizar(Fichero& a) {
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::Sincronizar, a.Ruta(), {})) return *e;
  auto r = debajo_.Sincronizar(a);
  if (r) {
    // The file is read back by its name now, which follows renames made through this disk.
    if (auto it = abiertos_.find(a.Manejador()); it != abiertos_.end()) {
      Nodo& n = nodos_[static_cast<size_t>(it->second)];
      // A file removed or replaced since it was opened has no name to be read by, and no contents
      // to keep up to date.
      if (!n.ruta.empty()) {
        if (auto datos = LeerArchivo(n.ruta, debajo_)) n.durable = std::move(*datos);
      }
    }
  }
  despues();
  return r;
}

Hecho DiscoFalso::Cerrar(Fichero& a) {
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::Cerrar, a.Ruta(), {})) return *e;
  // Dropped while the handle still identifies the open file; once closed, the system may give the
  // same value to another.
  abiertos_.erase(a.Manejador());
  auto r = debajo_.Cerrar(a);
  despues();
  return r;
}

Hecho DiscoFalso::Renombrar(const std::string& deDada, const std::string& aDada) {
  const std::string de = clave(deDada);
  const std::string a = clave(aDada);
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::Renombrar, deDada, aDada)) return *e;
  // Listing succeeds only for a folder, which needs its whole subtree renamed in the maps. Asked
  // of the disk below, so it doesn't count as a call.
  if (debajo_.Listar(de)) {
    auto r = renombrarCarpeta(de, a);
    despues();
    return r;
  }
  // Both ends are read before the rename: afterwards the old file at a would be gone, and a cut
  // could not restore it.
  const int nodo = conocer(de);
  conocer(a);
  auto r = debajo_.Renombrar(deDada, aDada);
  if (r) {
    // The old name goes first. The other way round, letting go of de would clear the node's new
    // path, and a later sync could not read the file back.
    nombrar(de, kNada);
    nombrar(a, nodo);
  }
  despues();
  return r;
}

Hecho DiscoFalso::renombrarCarpeta(const std::string& de, const std::string& a) {
  auto r = debajo_.RenombrarCarpeta(de, a);
  if (!r) return r;
  CarpetaMovida m{de, a, {}, {}, {}};
  const std::string prefijo = a + "/";
  // What is known under a belongs to a folder that was there before. It is set aside before
  // moverDebajo brings in the arriving paths, so the two histories don't mix under the same names.
  const auto apartar = [&](auto& desde, auto& hacia) {
    for (auto it = desde.begin(); it != desde.end();) {
      if (it->first.starts_with(prefijo)) {
        hacia.insert(*it);
        it = desde.erase(it);
      } else {
        ++it;
      }
    }
  };
  apartar(nombres_, m.nombres);
  apartar(durables_, m.durables);
  apartar(carpetas_, m.carpetas);
  moverDebajo(de, a);
  carpetasMovidas_.push_back(std::move(m));
  return r;
}

Hecho DiscoFalso::RenombrarCarpeta(const std::string& deDada, const std::string& aDada) {
  const std::string de = clave(deDada);
  const std::string a = clave(aDada);
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::RenombrarCarpeta, deDada, aDada)) return *e;
  auto r = renombrarCarpeta(de, a);
  despues();
  return r;
}

Resultado<bool> DiscoFalso::CrearCarpeta(const std::string& rutaDada, unsigned permisos) {
  const std::string ruta = clave(rutaDada);
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::CrearCarpeta, rutaDada, {})) return *e;
  auto r = debajo_.CrearCarpeta(rutaDada, permisos);
  // A folder removed since the sync and made again is still the one that comes back.
  if (r && *r) carpetas_.try_emplace(ruta, std::nullopt);
  despues();
  return r;
}

Hecho DiscoFalso::BorrarCarpeta(const std::string& rDada) {
  const std::string r = clave(rDada);
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::BorrarCarpeta, rDada, {})) return *e;
  std::error_code ec;
  // Taken before the removal, since the permission bits can't be asked for afterwards.
  const auto estado = std::filesystem::status(ruta(r), ec);
  auto b = debajo_.BorrarCarpeta(rDada);
  // Removing a missing folder succeeds too, and must not leave an entry that a cut would turn into
  // a folder.
  if (b && !ec && std::filesystem::is_directory(estado)) {
    // A folder made since the last sync already has an empty entry, which stays, so a cut doesn't
    // bring it back.
    carpetas_.try_emplace(r, static_cast<unsigned>(estado.permissions()) & 0777u);
  }
  despues();
  return b;
}

Hecho DiscoFalso::Borrar(const std::string& rutaDada) {
  const std::string ruta = clave(rutaDada);
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::Borrar, rutaDada, {})) return *e;
  // Reads the contents while the file is still there; without them a cut could not restore it.
  conocer(ruta);
  auto r = debajo_.Borrar(rutaDada);
  if (r) nombrar(ruta, kNada);
  despues();
  return r;
}

Hecho DiscoFalso::SincronizarCarpeta(const std::string& carpetaDada) {
  const std::string carpeta = clave(carpetaDada);
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::SincronizarCarpeta, carpetaDada, {})) return *e;
  auto r = debajo_.SincronizarCarpeta(carpetaDada);
  if (r) {
    // Forgetting the earlier node makes the present one durable. Only direct entries count:
    // syncing "d" settles "d/f" but not "d/a/f", which waits for a sync of "d/a".
    std::erase_if(durables_, [&](const auto& d) { return carpetaDe(d.first) == carpeta; });
    std::erase_if(carpetasMovidas_, [&](const auto& m) { return carpetaDe(m.a) == carpeta; });
    std::erase_if(carpetas_, [&](const auto& c) { return carpetaDe(c.first) == carpeta; });
  }
  despues();
  return r;
}

Resultado<std::vector<EntradaCarpeta>> DiscoFalso::Listar(const std::string& carpetaDada) {
  const std::string carpeta = clave(carpetaDada);
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::Listar, carpetaDada, {})) return *e;
  auto r = debajo_.Listar(carpetaDada);
  despues();
  return r;
}

}  // namespace bv
