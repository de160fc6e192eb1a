#include "backup/copia.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "backup/paquete.h"
#include "backup/subida.h"
#include "base/afluencia.h"
#include "base/carpetas.h"
#include "base/disco.h"
#include "base/json.h"
#include "base/prioridad.h"
#include "base/rutas.h"
#include "base/sistema.h"
#include "base/texto.h"

namespace bv {
namespace {

// Less room than this left after a failed dump: the disk filled up under it.
constexpr std::uintmax_t kQuedaPoco = 1 << 20;

std::string omitidosTexto(int omitidos) {
  if (omitidos <= 0) return "";
  if (omitidos == 1) return " (1 archivo no se ha podido leer)";
  return fmt::format(" ({} archivos no se han podido leer)", omitidos);
}

// The dump is written here, as the tool hands it over, rather than by the tool itself: while
// the backup steps aside between two pieces the tool's writes wait on the full pipe, and the
// server's reading for it waits behind them, so that the whole dump gives way to the tills.
Hecho volcar(const DependenciasCopia& d, const std::string& bdSql, CederElPaso& ceder) {
  // A fresh file: one emptied as it is opened is written to the disk in full as soon as it is
  // closed (ext4 does so for a file truncated and written again), a burst of writes that the
  // tills' commits then wait behind.
  (void)DiscoDelSistema().Borrar(bdSql);
  auto f = Fichero::Crear(bdSql, 0600);
  if (!f) return f.error();

  auto opciones = d.credenciales();
  if (!opciones) return envolver("copia de la base de datos", opciones.error());
  Orden o;
  o.programa = d.volcador;
  o.args = {opciones->opcion, "-uroot", "-h127.0.0.1", "-P" + std::to_string(d.puertoBD),
            "--single-transaction",
            // No date line: an unchanged database dumps to the same bytes.
            "--skip-dump-date", "--default-character-set=utf8mb4", "fs_local"};
  o.salida = Salida::Entregada;
  o.entregar = [&](std::string_view trozo) {
    ceder();
    return f->Escribir(trozo);
  };
  o.segundoPlano = d.segundoPlano;
  ocultar(o);
  Corrida c = d.ejecutar ? d.ejecutar(o) : ejecutar(o);
  if (auto cerrado = f->Cerrar(); c.resultado && !cerrado) c.resultado = cerrado.error();
  if (!c.resultado) {
    // A full disk shows in the system's words (our write's error); the shop is told plainly
    // when the folder has no room left.
    const auto libre = espacioLibre(carpetaDe(bdSql));
    const bool lleno = libre && *libre < kQuedaPoco;
    const std::string dicho = primeraLinea(c.texto);
    return Error(
        fmt::format("copia de la base de datos: {}{}{}{}{}",
                    lleno ? kSinEspacio + std::string(" (") : "", c.resultado.error().Mensaje(),
                    dicho.empty() ? "" : " ", dicho, lleno ? ")" : ""),
        c.resultado.error());
  }
  return {};
}

// The application's settings export, or "{}" when it fails or prints anything but JSON
// (a PHP warning in front of it, for instance).
std::string ajustes(const DependenciasCopia& d) {
  const Corrida c = d.phpScript("local/espejo.php", "");
  const std::string texto(recortarEspacios(c.texto));
  if (!c.resultado || !analizarJson(texto)) return "{}";
  return texto;
}

}  // namespace

std::string fechaCopia(Pared cuando) {
  return fmt::format("{:%d/%m %H:%M}",
                     fmt::localtime(std::chrono::system_clock::to_time_t(cuando)));
}

std::string horaCopia(Pared cuando) {
  return fmt::format("{:%H:%M}", fmt::localtime(std::chrono::system_clock::to_time_t(cuando)));
}

Hecho subirCopia(const DependenciasCopia& d, bool forzar) {
  Reloj& reloj = d.reloj ? *d.reloj : RelojReal();
  const auto [token, anterior] = d.leerCuenta();
  if (token.empty()) return Error("este ordenador no está registrado");

  // The backup's folder goes with everything in it when the backup ends, however it ends.
  auto carpeta = CarpetaPrivada::Crear(d.raiz, "copia-");
  if (!carpeta) return envolver("crear la carpeta de la copia", carpeta.error());
  const std::string archivo = *carpeta / "copia.tar.gz";
  // The local work, on a thread of its own when it must give way to the tills: what it
  // starts is born at its priority too.
  const auto trabajo = [&]() -> Resultado<CopiaEmpaquetada> {
    CederElPaso ceder(d.segundoPlano ? d.afluencia : nullptr, reloj);
    if (auto v = volcar(d, *carpeta / "bd.sql", ceder); !v) return v.error();
    // A failed write shows up as the archive's missing file, one step later.
    (void)ReemplazarArchivo(*carpeta / "ajustes.json", ajustes(d), 0600);
    return empaquetarCopia(archivo, carpeta->Ruta(), d.app, [&ceder] { ceder(); });
  };
  auto copia = d.segundoPlano ? enSegundoPlano(trabajo) : trabajo();
  if (!copia) return copia.error();
  const std::string nota = omitidosTexto(copia->omitidos);
  if (copia->hash == anterior && !forzar) {
    d.pieza("Al día (sin cambios) " + horaCopia(reloj.AhoraPared()) + nota);
    return {};
  }

  auto subida = d.subir ? d.subir(archivo, token) : subirArchivoCopia(archivo, token);
  if (!subida) return subida;
  const std::string fecha = fechaCopia(reloj.AhoraPared());
  d.anotarSubida(copia->hash, fecha);
  d.pieza("Subida " + fecha + nota);
  return {};
}

}  // namespace bv
