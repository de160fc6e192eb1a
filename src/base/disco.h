// The disk as the program's durable writes see it: every call that decides what survives a
// power cut (create, write, sync, rename, remove, sync a folder; make, remove and rename a
// folder) goes through a `Disco`, so a
// test can put `DiscoFalso` (disco_falso.h) in its place, fail any call or cut the power. The
// recipes below are written once on top of the interface and so run the same on both.
// `DiscoDelSistema()` is the real disk: stateless, any thread, lives for the whole program.
// Other implementations say their own thread rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/fichero.h"
#include "base/resultado.h"

namespace bv {

// One name in a folder.
struct EntradaCarpeta {
  std::string nombre;        // UTF-8, the last component only
  bool carpeta = false;      // a folder itself, not a link to one
  unsigned permisos = 0644;  // of what it names, links followed
};

class Disco {
 public:
  virtual ~Disco() = default;

  // As Fichero::Abrir, Crear and Anexar.
  [[nodiscard]] virtual Resultado<Fichero> Abrir(const std::string& ruta) = 0;
  [[nodiscard]] virtual Resultado<Fichero> Crear(const std::string& ruta, unsigned permisos) = 0;
  [[nodiscard]] virtual Resultado<Fichero> Anexar(const std::string& ruta, unsigned permisos) = 0;
  [[nodiscard]] virtual Resultado<size_t> Leer(Fichero& a, void* destino, size_t n) = 0;
  [[nodiscard]] virtual Hecho Escribir(Fichero& a, std::string_view datos) = 0;
  // What was written to a survives a power cut; its name in its folder does not, yet.
  [[nodiscard]] virtual Hecho Sincronizar(Fichero& a) = 0;
  [[nodiscard]] virtual Hecho Cerrar(Fichero& a) = 0;
  // Replaces a with de in one step (an older a goes).
  [[nodiscard]] virtual Hecho Renombrar(const std::string& de, const std::string& a) = 0;
  // A missing file is no error.
  [[nodiscard]] virtual Hecho Borrar(const std::string& ruta) = 0;
  // Creations, renames and removals in carpeta survive a power cut.
  [[nodiscard]] virtual Hecho SincronizarCarpeta(const std::string& carpeta) = 0;
  // The names in carpeta in ascending byte order (directory order is whatever the disk keeps).
  [[nodiscard]] virtual Resultado<std::vector<EntradaCarpeta>> Listar(
      const std::string& carpeta) = 0;
  // Makes the one folder ruta (its parent must be there, else an error wrapping NoExiste())
  // with permisos after the umask (Windows folders carry none): true when made, false when
  // something already has the name. Its name, like a new file's, survives a power cut once
  // its parent is synced.
  [[nodiscard]] virtual Resultado<bool> CrearCarpeta(const std::string& ruta,
                                                     unsigned permisos) = 0;
  // Removes the empty folder ruta; a missing one is no error.
  [[nodiscard]] virtual Hecho BorrarCarpeta(const std::string& ruta) = 0;
  // Gives the folder de the free name a in one step, with all it holds.
  [[nodiscard]] virtual Hecho RenombrarCarpeta(const std::string& de, const std::string& a) = 0;
};

Disco& DiscoDelSistema();

// The folder a path names its file in ("." for a bare name).
std::string carpetaDe(const std::string& ruta);

// The whole file.
[[nodiscard]] Resultado<std::string> LeerArchivo(const std::string& ruta,
                                                 Disco& disco = DiscoDelSistema());

// Creates or replaces ruta with datos so that a power cut at any moment leaves the whole old
// or the whole new file, and a success means the new one survives: written aside (a name
// unique to the process and call, so concurrent writers leave one whole version), synced,
// renamed over ruta, the folder synced. The file ends with exactly the permission bits given,
// also when an older file had wider ones. The folder must exist; a failure leaves no
// temporary file behind.
[[nodiscard]] Hecho ReemplazarArchivo(const std::string& ruta, std::string_view datos,
                                      unsigned permisos, Disco& disco = DiscoDelSistema());

// Renames de over a and syncs the folder of a (and of de when another): the last step of a
// file written aside and already synced.
[[nodiscard]] Hecho MoverArchivo(const std::string& de, const std::string& a,
                                 Disco& disco = DiscoDelSistema());

// Creates or truncates destino with permission bits (permisos & 0777) | 0200 (after the
// umask), copies origen into it as a stream (never the whole file in memory) and syncs it,
// so that a rename can put it in place durably. Returns the error of opening, reading,
// writing, syncing or closing.
[[nodiscard]] Hecho copiarArchivo(const std::string& origen, const std::string& destino,
                                  unsigned permisos, Disco& disco = DiscoDelSistema());

// Every file below carpeta reaches the disk, then every folder's names, the deepest first:
// for a tree another program wrote (a database server's files after its orderly stop, which
// need not flush them all) before a rename makes it the one in use. Files are opened for
// writing, which Windows needs to flush them.
[[nodiscard]] Hecho sincronizarArbol(const std::string& carpeta, Disco& disco = DiscoDelSistema());

// Opens ruta for appending (created with permisos after the umask), appends datos with one
// write and closes, ignoring a failure to close. Empty datos still open the file, so a wrong
// path is reported, but write nothing.
[[nodiscard]] Hecho AnexarArchivo(const std::string& ruta, std::string_view datos,
                                  unsigned permisos, Disco& disco = DiscoDelSistema());

}  // namespace bv
