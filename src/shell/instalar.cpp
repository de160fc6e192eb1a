/*
 * Copies the executable into the data folder and then registers that copy for start-up, so the
 * shortcuts point at the installed file and not at the download. Failing to copy the program or to
 * register it is returned to the caller. Failing to copy the package or to create the desktop icon
 * is just logged, and the installation goes on.
 */
#include "shell/instalar.h"

#include <filesystem>
#include <system_error>

#include "base/carpetas.h"
#include "base/diario.h"
#include "base/rutas.h"
#include "base/suelto.h"
#include "package/nombre.h"
#include "shell/datos.h"

namespace bv {
namespace {

// The fields are filled by position, in the order Acceso declares them. The executable also serves
// as its own icon.
Acceso accesoDe(const std::string& instalado, bool local, bool escritorio) {
  const std::string carpeta = textoRuta(ruta(instalado).parent_path());
  return Acceso{nombreVisible(local),
                instalado,
                carpeta,
                escritorio ? "" : "--segundo-plano",
                escritorio ? "Abrir el TPV" : nombreVisible(local),
                instalado};
}

}  // namespace

std::string nombreVisible(bool local) { return local ? "Brevanto TPV" : "Brevanto impresión"; }

Hecho instalar(const std::string& ejecutable, bool local, Disco& disco) {
  const std::string destino = rutaInstalada(local);
  if (auto r = crearCarpetas(textoRuta(ruta(destino).parent_path()), 0755); !r) return r;
  // Through ".nuevo" and a rename: a failed copy or a power cut never leaves a truncated
  // installed program.
  const std::string nuevo = destino + ".nuevo";
  if (auto r = copiarArchivo(ejecutable, nuevo, 0755, disco); !r) return r;
  if (auto r = MoverArchivo(nuevo, destino, disco); !r)
    return envolver("instalar " + destino, r.error());

  if (local) {
    std::error_code ec;
    const std::string paquete = textoRuta(ruta(ejecutable).parent_path() / ruta(nombrePaquete()));
    // A package that is not there is no error: the block is skipped and nothing is logged.
    if (std::filesystem::is_regular_file(ruta(paquete), ec)) {
      const std::string raiz = unirRuta(carpetaDatos(), "local");
      Hecho copia = crearCarpetas(raiz, 0700);
      // Under the download's temporary name: a copy cut short is never taken for the package
      // (the next download overwrites the leftover).
      const std::string destinoPaquete = unirRuta(raiz, nombrePaquete());
      // Each step runs only if the one before succeeded, so the log line carries the first
      // failure.
      if (copia) copia = copiarArchivo(paquete, destinoPaquete + ".parte", 0644, disco);
      if (copia) copia = MoverArchivo(destinoPaquete + ".parte", destinoPaquete, disco);
      if (!copia) Registrar("no se ha podido copiar el paquete: {}", copia.error().Mensaje());
    }
    if (auto r = CrearAccesoDirecto(destino, local); !r) {
      Registrar("no se ha podido crear el icono del escritorio: {}", r.error().Mensaje());
    }
  }
  return registrarArranque(destino, local);
}

Hecho registrarArranque(const std::string& instalado, bool local) {
  const auto inicio = carpetaConocida(Conocida::Inicio);
  if (!inicio) return inicio.error();
  if (auto r = detalle::escribirAcceso(*inicio, accesoDe(instalado, local, false)); !r) return r;
  // Reached only once the new shortcut is written, so a failure above leaves the old entry in
  // place.
  borrarRun(local);
  return {};
}

Hecho CrearAccesoDirecto(const std::string& instalado, bool local) {
  const auto escritorio = carpetaConocida(Conocida::Escritorio);
  if (!escritorio) return escritorio.error();
  return detalle::escribirAcceso(*escritorio, accesoDe(instalado, local, true));
}

// The parameter hides the function ruta() inside this body.
Hecho lanzar(const std::string& ruta) { return lanzarSuelto(ruta, {}); }

}  // namespace bv
