#include "package/preparar.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/carpetas.h"
#include "base/programa.h"
#include "base/rutas.h"
#include "package/nombre.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// Rounds to the nearest million bytes: 1499999 gives "1", 1500000 gives "2", and anything under
// 500000 gives "0".
std::string megas(long long bytes) { return std::to_string((bytes + 500000) / 1000000); }

std::string textoDescarga(long long recibidos, long long total) {
  // A negative total means the size is not known, so only the received part is shown.
  if (total < 0) return fmt::format("{}: {} MB", kPreparando, megas(recibidos));
  return fmt::format("{}: {} de {} MB", kPreparando, megas(recibidos), megas(total));
}

std::string textoDescomprimir(int porcentaje) {
  return fmt::format("Descomprimiendo el TPV… {} %", porcentaje);
}

// With the error code, a path that cannot be examined counts as missing instead of throwing.
bool existe(const std::string& r) {
  std::error_code ec;
  return fs::exists(ruta(r), ec);
}

// The places, in order of preference.
std::vector<std::string> lugares(const std::string& raiz, const OpcionesPaquete& o) {
  std::string programa;
  if (o.programa) {
    programa = *o.programa;
  } else if (auto p = rutaDelPrograma()) {
    programa = *p;
  }
  std::vector<std::string> l;
  if (!programa.empty()) {
    l.push_back(programa);
    l.push_back(textoRuta(ruta(programa).parent_path() / ruta(nombrePaquete())));
  }
  // Also where abrirPaquete downloads to, so a later start finds that package here without the
  // network.
  l.push_back(unirRuta(raiz, nombrePaquete()));
  return l;
}

}  // namespace

Resultado<std::unique_ptr<Zip>> abrirPaquete(const std::string& raiz, const OpcionesPaquete& o) {
  for (const std::string& lugar : lugares(raiz, o)) {
    if (!existe(lugar)) continue;
    auto zip = Zip::Abrir(lugar);
    // A file that fails here is passed over and its error dropped. The version read stays in the
    // `Zip`, so PrepararPaquete's own leerVersion makes no second pass.
    if (zip && leerVersion(**zip)) return zip;
  }
  Reloj& reloj = o.reloj != nullptr ? *o.reloj : RelojReal();
  Descarga d;
  d.base = o.base ? *o.base : basePaquetes();
  d.reloj = &reloj;
  d.disco = o.disco;
  d.sinDatos = o.sinDatos;
  if (o.avance) {
    d.avance = [&](long long recibidos, long long total, bool fin) {
      o.avance(textoDescarga(recibidos, total), fin);
    };
  }
  const std::string destino = unirRuta(raiz, nombrePaquete());
  if (auto r = descargar(destino, d); !r) {
    return Error(fmt::format("no está el paquete del TPV y no se ha podido descargar ({}). "
                             "Conéctate a internet o usa la versión completa",
                             r.error().Mensaje()),
                 r.error());
  }
  return Zip::Abrir(destino);
}

Resultado<PaquetePreparado> PrepararPaquete(const std::string& raiz, const OpcionesPaquete& o) {
  auto zip = abrirPaquete(raiz, o);
  if (!zip) return zip.error();
  auto version = leerVersion(**zip);
  if (!version) return version.error();
  const std::string carpeta = textoRuta(ruta(raiz) / "programa" / ruta(*version));
  // A package folder only ever arrives whole, by one rename: "version.txt" in it means done.
  if (existe(unirRuta(carpeta, "version.txt"))) return PaquetePreparado{carpeta, *version};

  const std::string nuevo = carpeta + ".nuevo";
  Disco& disco = o.disco != nullptr ? *o.disco : DiscoDelSistema();
  if (auto r = borrarArbol(nuevo, disco); !r) return r.error();
  Reloj& reloj = o.reloj != nullptr ? *o.reloj : RelojReal();
  if (o.avance) o.avance(textoDescomprimir(0), true);
  Monotono proximo = reloj.AhoraMonotono() + std::chrono::seconds(1);
  int ultimo = 0;
  auto r = extraer(
      **zip, nuevo,
      [&](int porcentaje) {
        if (!o.avance || porcentaje == ultimo || reloj.AhoraMonotono() < proximo) return;
        proximo = reloj.AhoraMonotono() + std::chrono::seconds(1);
        ultimo = porcentaje;
        o.avance(textoDescomprimir(porcentaje), false);
      },
      disco);
  if (!r) {
    (void)borrarArbol(nuevo, disco);
    return r.error();
  }
  // A folder without "version.txt" was damaged from outside (ours only ever arrive whole
  // by the rename below); it holds nothing of the user's, so the fresh unpacking replaces it.
  if (existe(carpeta)) {
    if (auto b = borrarArbol(carpeta, disco); !b) return b.error();
  }
  if (auto m = moverCarpeta(nuevo, carpeta, disco); !m) return m.error();
  // "programa" itself may be new since the last start.
  if (auto s = disco.SincronizarCarpeta(raiz); !s) return s.error();
  if (o.avance) o.avance(textoDescomprimir(100), true);
  return PaquetePreparado{carpeta, *version};
}

}  // namespace bv
