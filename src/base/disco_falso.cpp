/*
 * Forwards each disk operation to the disk below while modelling what a power cut would leave. An
 * operation takes the lock, lets `antes` count it and perhaps fail it, calls the disk below,
 * updates the model and ends in `despues`, where a scheduled cut happens. The model keeps file
 * contents apart from names: nodes hold durable contents, `nombres_` says which node a path has
 * now and `durables_` which one it would go back to. `cortar` rewrites the disk below from these.
 */
#include "base/disco_falso.h"

#include <cerrno>

namespace bv {
namespace {

// Syncs and closes fall to the default, so their failures read as failed writes.
const char* verbo(DiscoFalso::Operacion op) {
  using O = DiscoFalso::Operacion;
  switch (op) {
    case O::Abrir: return "abrir";
    case O::Crear: return "crear";
    case O::Anexar: return "abrir";
    case O::Leer: case O::Listar: return "leer";
    case O::Renombrar: return "mover";
    case O::Borrar: return "borrar";
    default: return "escribir";
  }
}

Error errorDe(DiscoFalso::Operacion op, const std::string& ruta, DiscoFalso::Falla falla) {
  const int codigo = falla == DiscoFalso::Falla::DiscoLleno ? ENOSPC : EIO;
  return Error(std::string(verbo(op)) + " " + ruta + ": " + textoDelSistema(codigo));
}

}  // namespace

void DiscoFalso::Fallar(Operacion op, std::string ruta, Falla falla) {
  Llave l(estado_mu_);
  reglas_.push_back({op, std::move(ruta), falla});
}

void DiscoFalso::FallarLlamada(int n, Falla falla) {
  Llave l(estado_mu_);
  // Stored as an absolute call number: after 5 calls, n = 2 marks call 7.
  llamadasQueFallan_[llamadas_ + n] = falla;
}

void DiscoFalso::CortarTras(int n) {
  Llave l(estado_mu_);
  cortarTras_ = llamadas_ + n;
}

void DiscoFalso::Cortar() {
  Llave l(estado_mu_);
  // `cortar` leaves the flags alone, so clearing them here also cancels a pending `CortarTras`.
  cortar();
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

std::optional<Error> DiscoFalso::antes(Operacion op, const std::string& ruta, const std::string& otra) {
  // Counted before any check, so a call that is made to fail uses up a number too.
  ++llamadas_;
  if (cortado_) return Error(std::string(verbo(op)) + " " + ruta + ": sin corriente");
  if (auto it = llamadasQueFallan_.find(llamadas_); it != llamadasQueFallan_.end()) {
    return errorDe(op, ruta, it->second);
  }
  for (const Regla& r : reglas_) {
    // A plain text prefix, not a folder match: a rule for "/d/a" also hits "/d/a.tmp" and "/d/ab".
    if (r.op == op && (ruta.starts_with(r.ruta) || (!otra.empty() && otra.starts_with(r.ruta)))) {
      return errorDe(op, ruta, r.falla);
    }
  }
  return std::nullopt;
}

void DiscoFalso::despues() {
  // The nth call has already reached the disk below and still returns its own result; 0 means no
  // cut is pending.
  if (cortarTras_ != 0 && llamadas_ == cortarTras_) {
    cortar();
    cortado_ = true;
  }
}

// A path seen for the first time is taken as durable as it is now.
int DiscoFalso::conocer(const std::string& ruta) {
  if (auto it = nombres_.find(ruta); it != nombres_.end()) return it->second;
  int nodo = kNada;
  // Must run before the disk below changes the path, because what is read here becomes the
  // contents a cut restores. An unreadable path is noted as kNada.
  if (auto datos = LeerArchivo(ruta, debajo_)) {
    nodo = static_cast<int>(nodos_.size());
    nodos_.push_back({std::move(*datos), ruta});
  }
  nombres_[ruta] = nodo;
  return nodo;
}

void DiscoFalso::nombrar(const std::string& ruta, int nodo) {
  conocer(ruta);
  // Only the first change since the folder's sync is kept. If x was node 3, is removed and then
  // created as node 5, the entry stays 3 and a cut brings node 3 back.
  durables_.try_emplace(ruta, nombres_[ruta]);
  // The node losing the name must forget it, or a sync through a handle still open on it would
  // read another file's contents.
  if (const int antes = nombres_[ruta]; antes != kNada) nodos_[static_cast<size_t>(antes)].ruta.clear();
  nombres_[ruta] = nodo;
  if (nodo != kNada) nodos_[static_cast<size_t>(nodo)].ruta = ruta;
}

void DiscoFalso::moverDebajo(const std::string& de, const std::string& a) {
  // The slash keeps siblings out: moving "/t/a" must not touch "/t/ab".
  const std::string prefijo = de + "/";
  const auto mover = [&](std::map<std::string, int>& m) {
    // Collected apart so that the loop never meets a key it has just renamed. From "/t/a" to
    // "/t/b", "/t/a/x" becomes "/t/b" + "/x".
    std::map<std::string, int> movidos;
    for (auto it = m.begin(); it != m.end();) {
      if (it->first.starts_with(prefijo)) {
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
  for (Nodo& n : nodos_) {
    if (n.ruta.starts_with(prefijo)) n.ruta = a + n.ruta.substr(de.size());
  }
}

void DiscoFalso::cortar() {
  // Folders first, the latest rename first: the files below follow them back.
  for (auto it = carpetasMovidas_.rbegin(); it != carpetasMovidas_.rend(); ++it) {
    (void)debajo_.Renombrar(it->second, it->first);
    moverDebajo(it->second, it->first);
  }
  carpetasMovidas_.clear();
  std::map<std::string, int> quedan;
  for (const auto& [ruta, nodo] : nombres_) {
    const auto d = durables_.find(ruta);
    // A name changed since its folder's sync goes back; the others stay. After a move between
    // folders with only the target's synced, both names lead to the same node and both files are
    // written.
    quedan[ruta] = d != durables_.end() ? d->second : nodo;
  }
  // Nodes left without a name after the cut must keep an empty path, so all are cleared before the
  // survivors get theirs.
  for (Nodo& n : nodos_) n.ruta.clear();
  for (const auto& [ruta, nodo] : quedan) {
    if (nodo == kNada) {
      (void)debajo_.Borrar(ruta);
      continue;
    }
    Nodo& n = nodos_[static_cast<size_t>(nodo)];
    n.ruta = ruta;
    // Written below directly: what is on the disk now is, by definition, what survived.
    if (auto f = debajo_.Crear(ruta, 0600)) {
      (void)debajo_.Escribir(*f, n.durable);
      (void)debajo_.Cerrar(*f);
    }
  }
  nombres_ = std::move(quedan);
  durables_.clear();
  // Handles from before the cut no longer lead to a node, so syncing one makes nothing durable in
  // the model.
  abiertos_.clear();
}

Resultado<Fichero> DiscoFalso::Abrir(const std::string& ruta) {
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::Abrir, ruta, {})) return *e;
  auto r = debajo_.Abrir(ruta);
  despues();
  return r;
}

Resultado<Fichero> DiscoFalso::abrirParaEscribir(Operacion op, const std::string& ruta, unsigned permisos) {
  Llave l(estado_mu_);
  if (auto e = antes(op, ruta, {})) return *e;
  // Has to precede the open: `Crear` truncates, and the old contents would be lost to the model.
  int nodo = conocer(ruta);
  auto r = op == Operacion::Crear ? debajo_.Crear(ruta, permisos) : debajo_.Anexar(ruta, permisos);
  if (r) {
    // Truncating an existing file changes its data, not its name: that waits for a sync.
    if (nodo == kNada) {
      nodo = static_cast<int>(nodos_.size());
      // Starts with empty durable contents: if the folder is synced but the file is not, a cut
      // leaves an empty file.
      nodos_.push_back({std::string(), ruta});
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
  // Nothing is noted in the model: the data is visible below at once but durable only after
  // `Sincronizar`.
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
      // A removed or replaced file has no path to be read back by, and no name that a cut would
      // restore with the new data.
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
  // Dropped while the handle is still valid, since the system may give the same number to the next
  // file opened.
  abiertos_.erase(a.Manejador());
  auto r = debajo_.Cerrar(a);
  despues();
  return r;
}

Hecho DiscoFalso::Renombrar(const std::string& de, const std::string& a) {
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::Renombrar, de, a)) return *e;
  // Asked of the disk below directly, so it does not count as a call; it must come before the
  // rename, while `de` still exists.
  const bool carpeta = static_cast<bool>(debajo_.Listar(de));
  const int nodo = carpeta ? kNada : conocer(de);
  // The rename may replace `a`, so its contents are learnt first.
  if (!carpeta) conocer(a);
  auto r = debajo_.Renombrar(de, a);
  if (r && carpeta) {
    moverDebajo(de, a);
    // Kept in order, since `cortar` undoes these from last to first.
    carpetasMovidas_.emplace_back(de, a);
  } else if (r) {
    // The old name goes first: `nombrar` clears the path of the node it takes the name from, which
    // would wipe the new path if done second.
    nombrar(de, kNada);
    nombrar(a, nodo);
  }
  despues();
  return r;
}

Hecho DiscoFalso::Borrar(const std::string& ruta) {
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::Borrar, ruta, {})) return *e;
  // Read while the file still exists, so that a cut can bring it back.
  conocer(ruta);
  auto r = debajo_.Borrar(ruta);
  if (r) nombrar(ruta, kNada);
  despues();
  return r;
}

Hecho DiscoFalso::SincronizarCarpeta(const std::string& carpeta) {
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::SincronizarCarpeta, carpeta, {})) return *e;
  auto r = debajo_.SincronizarCarpeta(carpeta);
  if (r) {
    // With no earlier node on record, `cortar` keeps the present one. Only direct entries match; a
    // subfolder needs its own sync.
    std::erase_if(durables_, [&](const auto& d) { return carpetaDe(d.first) == carpeta; });
    std::erase_if(carpetasMovidas_, [&](const auto& m) { return carpetaDe(m.second) == carpeta; });
  }
  despues();
  return r;
}

Resultado<std::vector<EntradaCarpeta>> DiscoFalso::Listar(const std::string& carpeta) {
  Llave l(estado_mu_);
  if (auto e = antes(Operacion::Listar, carpeta, {})) return *e;
  auto r = debajo_.Listar(carpeta);
  despues();
  return r;
}

}  // namespace bv
