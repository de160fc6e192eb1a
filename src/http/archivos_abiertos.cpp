/*
 * Abrir looks in the table under the lock, examines the kept handle with the lock released, and
 * opens the path again when that handle no longer serves. A second turn under the lock stores the
 * new entry, evicting one if the table is full. Since other threads may act between the two turns,
 * nothing learnt in the first is assumed in the second.
 */
#include "http/archivos_abiertos.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "http/estatico.h"

namespace bv {

Resultado<std::shared_ptr<const ArchivoAbierto>> abrirArchivo(const std::string& ruta) {
  auto abierto = ArchivoEnvio::Abrir(ruta);
  if (!abierto) return abierto.error();
  std::string tipo;
  // The file is read only when its name does not settle the type.
  if (auto t = tipoPorNombre(ruta)) {
    tipo = *t;
  } else {
    std::array<char, kBytesParaTipo> primeros{};
    auto n = abierto->LeerEn(0, primeros.data(), primeros.size());
    // A failed read is treated as an empty file: the type is then chosen without bytes, and
    // opening still succeeds.
    tipo = tipoDeContenido(ruta, std::string_view(primeros.data(), n ? *n : 0));
  }
  std::string fecha = fechaHttp(abierto->Modificado());
  std::string campos;
  campos.reserve(128);
  campos += "Content-Type: ";
  campos += tipo;
  campos += "\r\nLast-Modified: ";
  campos += fecha;
  campos += "\r\nAccept-Ranges: bytes\r\nContent-Length: ";
  campos += std::to_string(abierto->Tamano());
  campos += "\r\n";
  // The moves come last because campos was built from these same values.
  return std::make_shared<const ArchivoAbierto>(
      ArchivoAbierto{std::move(*abierto), std::move(tipo), std::move(fecha), std::move(campos)});
}

ArchivosAbiertos::ArchivosAbiertos(std::size_t max, std::chrono::milliseconds vida,
                                   std::function<Monotono()> ahora)
    : max_(max), vida_(vida), ahora_(std::move(ahora)) {}

Resultado<std::shared_ptr<const ArchivoAbierto>> ArchivosAbiertos::Abrir(const std::string& ruta) {
  // Read once, before opening, so the time spent opening counts against the entry's life.
  const Monotono ahora = ahora_();
  std::shared_ptr<const ArchivoAbierto> guardado;
  {
    // The copy of the pointer taken here keeps the handle open after the lock is released, even if
    // another thread drops the entry.
    Llave l(archivos_mu_);
    barrer(ahora);
    if (auto it = tabla_.find(ruta); it != tabla_.end() && ahora < it->second.vence)
      guardado = it->second.archivo;
  }
  // The kept facts are the answer's Content-Length: a file rewritten in place since must not
  // be promised with them.
  if (guardado && guardado->archivo.SigueIgual()) return guardado;
  // Two threads may open the same path at once; the later insertion stays in the table, and the
  // other file lives on with its holders.
  auto nuevo = abrirArchivo(ruta);
  if (!nuevo) {
    if (guardado) olvidar(ruta, guardado);
    return nuevo;
  }
  // A limit of 0 turns keeping off. It also ensures that the eviction below never meets an empty
  // table.
  if (max_ == 0) return nuevo;
  // The handle that leaves the table closes here, under the lock, unless a send still holds
  // it: a close is no wait.
  Llave l(archivos_mu_);
  auto it = tabla_.find(ruta);
  // Replacing an entry for the same path needs no room, so nothing else is evicted for it.
  if (it == tabla_.end() && tabla_.size() >= max_) {
    auto primero = tabla_.begin();
    for (auto j = tabla_.begin(); j != tabla_.end(); ++j) {
      if (j->second.vence < primero->second.vence) primero = j;
    }
    tabla_.erase(primero);
  }
  tabla_.insert_or_assign(ruta, Entrada{*nuevo, ahora + vida_});
  // proximoBarrido_ must never be later than the soonest expiry, or barrer would return early and
  // leave expired files open.
  proximoBarrido_ = std::min(proximoBarrido_, ahora + vida_);
  return nuevo;
}

void ArchivosAbiertos::barrer(Monotono ahora) {
  if (ahora < proximoBarrido_) return;
  // An entry is dead at the very instant of vence. With expiries at 1000 and 1500, a call at 999
  // does nothing, and one at 1000 drops the first and sets the next sweep to 1500.
  std::erase_if(tabla_, [ahora](const auto& e) { return !(ahora < e.second.vence); });
  proximoBarrido_ = Monotono::max();
  for (const auto& [ruta, e] : tabla_) proximoBarrido_ = std::min(proximoBarrido_, e.vence);
}

void ArchivosAbiertos::olvidar(const std::string& ruta,
                               const std::shared_ptr<const ArchivoAbierto>& archivo) {
  Llave l(archivos_mu_);
  // The pointer is compared because another thread may have stored a newer entry for this path
  // meanwhile, which must stay.
  if (auto it = tabla_.find(ruta); it != tabla_.end() && it->second.archivo == archivo)
    tabla_.erase(it);
}

std::size_t ArchivosAbiertos::Tamano() const {
  Llave l(archivos_mu_);
  return tabla_.size();
}

}  // namespace bv
