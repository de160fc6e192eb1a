// A disk for tests, on top of another (normally the real one): it fails chosen calls with
// a full disk or an I/O error, and it cuts the power. A cut forgets what was not made
// durable: a file's contents go back to what they were at its last `Sincronizar` (empty for
// a file created since), and the creations, renames and removals in a folder since its last
// `SincronizarCarpeta` are undone, a folder's rename included (the files it holds go back
// with it): a folder made since goes with all it holds, a folder removed since comes back
// (and the removed files that were in it after it). Files and folders it has not touched
// count as durable. Only calls made through this object are seen; a folder is named as
// `carpetaDe` names it. Any thread (one lock over all of its state). Test code only.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/cerrojo.h"
#include "base/disco.h"

namespace bv {

class DiscoFalso final : public Disco {
 public:
  enum class Operacion {
    Abrir,
    Crear,
    Anexar,
    Leer,
    Escribir,
    Sincronizar,
    Cerrar,
    Renombrar,
    Borrar,
    SincronizarCarpeta,
    Listar,
    CrearCarpeta,
    BorrarCarpeta,
    RenombrarCarpeta,
  };
  // ENOSPC, in the program's own words (kSinEspacio), or EIO.
  enum class Falla { DiscoLleno, ErrorES };

  explicit DiscoFalso(Disco& debajo = DiscoDelSistema()) : debajo_(debajo) {}

  // Every later call of op on a path that starts with ruta (either path of a rename) fails
  // without reaching the disk below.
  void Fallar(Operacion op, std::string ruta, Falla falla);
  // The nth call from now (1: the next one), whatever it is, fails.
  void FallarLlamada(int n, Falla falla);
  // The power goes right after the nth call from now: `Cortar` runs, and every later call
  // fails, as if the program had gone down with the machine.
  void CortarTras(int n);
  // The power cut itself; calls work again afterwards (the machine came back).
  void Cortar();
  // Calls seen so far, and whether a `CortarTras` cut has happened.
  int Llamadas() const;
  bool Cortado() const;

  Resultado<Fichero> Abrir(const std::string& ruta) override;
  Resultado<Fichero> Crear(const std::string& ruta, unsigned permisos) override;
  Resultado<Fichero> Anexar(const std::string& ruta, unsigned permisos) override;
  Resultado<size_t> Leer(Fichero& a, void* destino, size_t n) override;
  Hecho Escribir(Fichero& a, std::string_view datos) override;
  Hecho Sincronizar(Fichero& a) override;
  Hecho Cerrar(Fichero& a) override;
  Hecho Renombrar(const std::string& de, const std::string& a) override;
  Hecho Borrar(const std::string& ruta) override;
  Hecho SincronizarCarpeta(const std::string& carpeta) override;
  Resultado<std::vector<EntradaCarpeta>> Listar(const std::string& carpeta) override;
  Resultado<bool> CrearCarpeta(const std::string& ruta, unsigned permisos) override;
  Hecho BorrarCarpeta(const std::string& ruta) override;
  Hecho RenombrarCarpeta(const std::string& de, const std::string& a) override;

 private:
  static constexpr int kNada = -1;  // a name that names no file

  // One file, whatever its name: what of it survives a cut, and its name now ("" when gone).
  struct Nodo {
    std::string durable;
    std::string ruta;
  };
  // A folder's rename not durable yet, and what was known under the name it took: the
  // history of a folder removed from there, which stays with the name when a cut undoes it.
  struct CarpetaMovida {
    std::string de;
    std::string a;
    std::map<std::string, int> nombres;
    std::map<std::string, int> durables;
    std::map<std::string, std::optional<unsigned>> carpetas;
  };
  struct Regla {
    Operacion op;
    std::string ruta;
    Falla falla;
  };

  std::optional<Error> antes(Operacion op, const std::string& ruta, const std::string& otra)
      BV_REQUIERE(estado_mu_);
  void despues() BV_REQUIERE(estado_mu_);
  int conocer(const std::string& ruta) BV_REQUIERE(estado_mu_);
  void nombrar(const std::string& ruta, int nodo) BV_REQUIERE(estado_mu_);
  Resultado<Fichero> abrirParaEscribir(Operacion op, const std::string& ruta, unsigned permisos)
      BV_EXCLUYE(estado_mu_);
  void cortar() BV_REQUIERE(estado_mu_);
  // The known paths under the folder de now go by a.
  void moverDebajo(const std::string& de, const std::string& a) BV_REQUIERE(estado_mu_);
  // The rename of a folder, whichever call asked for it.
  Hecho renombrarCarpeta(const std::string& de, const std::string& a) BV_REQUIERE(estado_mu_);

  Disco& debajo_;
  mutable Cerrojo estado_mu_;  // guards everything below
  std::vector<Nodo> nodos_ BV_GUARDADO_POR(estado_mu_);
  std::map<std::string, int> nombres_
      BV_GUARDADO_POR(estado_mu_);  // the node each known path names now
  // For names changed since their folder's sync: the node before.
  std::map<std::string, int> durables_ BV_GUARDADO_POR(estado_mu_);
  std::map<std::intptr_t, int> abiertos_
      BV_GUARDADO_POR(estado_mu_);  // the node behind each open handle
  std::vector<CarpetaMovida> carpetasMovidas_ BV_GUARDADO_POR(estado_mu_);
  // Folders made or removed since their parent's sync: the permission bits each had before,
  // or nothing for one that was not there.
  std::map<std::string, std::optional<unsigned>> carpetas_ BV_GUARDADO_POR(estado_mu_);
  std::vector<Regla> reglas_ BV_GUARDADO_POR(estado_mu_);
  std::map<int, Falla> llamadasQueFallan_ BV_GUARDADO_POR(estado_mu_);
  int llamadas_ BV_GUARDADO_POR(estado_mu_) = 0;
  int cortarTras_ BV_GUARDADO_POR(estado_mu_) = 0;
  bool cortado_ BV_GUARDADO_POR(estado_mu_) = false;
};

}  // namespace bv
