// A package archive open for reading, and what is done with it: its version read, its
// entries unpacked into a folder. The file stays open for the life of the `Zip` (destroying
// it is the close action); each pass over the entries reads the central directory afresh
// through libarchive's seekable zip reader, which finds an archive behind data in front of
// it (a program with the package appended), whether its offsets count from the start of the
// archive or of the file. One thread at a time per `Zip`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/disco.h"
#include "base/fichero.h"
#include "base/resultado.h"

struct archive;
struct archive_entry;

namespace bv {

class Zip {
 public:
  // Opens ruta and checks that a zip archive can be read from it.
  static Resultado<std::unique_ptr<Zip>> Abrir(const std::string& ruta);
  const std::string& Ruta() const { return archivo_.Ruta(); }

  // One pass over the entries: f gets the reader placed on each entry in turn (libarchive's
  // order: that of the entries' data in the file), the entry and its name as stored; it may
  // read the entry's data. A failure of f ends the pass with it; f returning true ends it with
  // success. bloque: bytes asked from the file at a time (small when only one entry
  // matters, large when everything is read).
  using Visita = std::function<Resultado<bool>(struct archive* a, struct archive_entry* e,
                                               const std::string& nombre)>;
  Hecho Recorrer(size_t bloque, const Visita& f);
  std::uint64_t Tamano() const { return tamano_; }

 private:
  friend Resultado<std::string> leerVersion(Zip& zip);
  Zip(Fichero archivo, std::uint64_t tamano) : archivo_(std::move(archivo)), tamano_(tamano) {}

  struct Pasada;
  Fichero archivo_;
  std::uint64_t tamano_;
  // The version once read: the file does not change while it is open, and a second pass
  // over a large central directory is the main cost of a start with nothing to unpack.
  std::optional<std::string> version_;
};

// The version in "version.txt" at the archive's root: its first 64 bytes, trimmed, checked
// against the version rule. Errors: "no es un paquete de Brevanto Local", "versión del
// paquete no válida", or the archive's read error.
Resultado<std::string> leerVersion(Zip& zip);

// Unpacks every entry under destino (which should not exist yet, or be empty): folders 0755,
// files 0755 when the entry has an execute bit, else 0644. An entry that would land outside
// destino stops it with "ruta no válida en el paquete: <name as stored>". avance gets the
// share of the archive done, after each entry (0 to 99) and once at the end (100).
// Each file is synced before the next one is written, and at the end every folder of the
// tree, destino last: whoever renames destino into place (then syncing its folder) gets a
// tree whose every name and byte survive a power cut.
Hecho extraer(Zip& zip, const std::string& destino, const std::function<void(int)>& avance = {},
              Disco& disco = DiscoDelSistema());

// Copies the entry the reader is on, decompressed, into a new or truncated destino with
// permisos; a damaged entry (wrong checksum) fails.
Hecho copiarDeZip(struct archive* a, const std::string& destino, unsigned permisos,
                  Disco& disco = DiscoDelSistema());

}  // namespace bv
