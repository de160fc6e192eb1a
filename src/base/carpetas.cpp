#include "base/carpetas.h"

#include <filesystem>
#include <system_error>

#include "base/aleatorio.h"
#include "base/fichero.h"
#include "base/rutas.h"

namespace bv {

Hecho crearCarpetas(const std::string& r, unsigned permisos, Disco& disco) {
  // Upwards from ruta only as far as a parent is missing: the folders above it, which may
  // not be ours to write, are never asked to be made.
  auto hecha = disco.CrearCarpeta(r, permisos);
  if (!hecha && es(hecha.error(), NoExiste())) {
    const std::string padre = textoRuta(ruta(r).parent_path());
    if (padre.empty() || padre == r) return hecha.error();
    if (auto p = crearCarpetas(padre, permisos, disco); !p) return p;
    hecha = disco.CrearCarpeta(r, permisos);
  }
  if (!hecha) return hecha.error();
  std::error_code ec;
  if (!*hecha && !std::filesystem::is_directory(ruta(r), ec))
    return Error("crear " + r + ": no es una carpeta");
  return {};
}

Resultado<bool> crearCarpeta(const std::string& r, unsigned permisos, Disco& disco) {
  return disco.CrearCarpeta(r, permisos);
}

Hecho borrarArbol(const std::string& r, Disco& disco) {
  // A link goes by itself: what it points to is never walked.
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(ruta(r), ec)))
    return disco.Borrar(r);
  auto dentro = disco.Listar(r);
  if (!dentro) {
    // No folder there: a file goes by itself, and nothing at all is no error either.
    if (es(dentro.error(), NoExiste())) return disco.Borrar(r);
    return dentro.error();
  }
  for (const EntradaCarpeta& e : *dentro) {
    const std::string de = unirRuta(r, e.nombre);
    if (auto b = e.carpeta ? borrarArbol(de, disco) : disco.Borrar(de); !b) return b;
  }
  return disco.BorrarCarpeta(r);
}

Hecho moverCarpeta(const std::string& de, const std::string& a, Disco& disco) {
  if (auto r = disco.RenombrarCarpeta(de, a); !r) return r;
  const std::string carpeta = carpetaDe(a);
  if (auto r = disco.SincronizarCarpeta(carpeta); !r) return r;
  // The old name's removal matters too: a cut must not bring it back beside the new one.
  if (const std::string origen = carpetaDe(de); origen != carpeta)
    return disco.SincronizarCarpeta(origen);
  return {};
}

Resultado<CarpetaPrivada> CarpetaPrivada::Crear(const std::string& raiz, const std::string& prefijo,
                                                Disco& disco) {
  // A name already taken (a folder left by a killed run) is only a reason to draw another.
  for (int intento = 0; intento < 5; ++intento) {
    const std::string r = unirRuta(raiz, prefijo + aleatorio(8));
    auto hecha = disco.CrearCarpeta(r, 0700);
    if (!hecha) return hecha.error();
    if (*hecha) return CarpetaPrivada(r, disco);
  }
  return Error("crear una carpeta en " + raiz + ": todos los nombres probados existen ya");
}

Resultado<CarpetaPrivada> CarpetaPrivada::EnTemporal(const std::string& prefijo, Disco& disco) {
  std::error_code ec;
  const std::filesystem::path temporal = std::filesystem::temp_directory_path(ec);
  if (ec) return Error("buscar la carpeta temporal del sistema: " + ec.message());
  return Crear(textoRuta(temporal), prefijo, disco);
}

CarpetaPrivada::~CarpetaPrivada() {
  if (!ruta_.empty()) (void)borrarArbol(ruta_, *disco_);
}

std::string CarpetaPrivada::operator/(const std::string& nombre) const {
  return unirRuta(ruta_, nombre);
}

}  // namespace bv
