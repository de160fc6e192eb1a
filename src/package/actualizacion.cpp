/*
 * Decides whether a newer program is on offer and fetches it. The caller reads the memory, passes
 * it to the search, where its serial and failed version can rule an offer out, and hands the
 * program found to the download. The search stores nothing: the serial it accepted comes back in
 * the offer for the caller to keep.
 */
#include "package/actualizacion.h"

#include <fmt/format.h>

#include "base/json.h"
#include "http/cliente.h"
#include "package/recepcion.h"

namespace bv {
namespace {

// A total of zero means no overall limit, as the program download needs; a silent connection still
// ends after 60 seconds.
ClienteHttp clienteDe(const Busqueda& b, std::chrono::milliseconds total) {
  ClienteHttp::Opciones o;
  o.total = total;
  o.conexion = std::chrono::seconds(30);
  o.sinDatos = std::chrono::seconds(60);
  o.maxCuerpo = kMaxManifiesto;
  o.archivoCa = b.archivoCa;
  return ClienteHttp(o);
}

}  // namespace

Bytes32 claveDelEditor() {
  // The build checks the setting's form, so this cannot fail.
  static const Bytes32 clave = claveDeHex(BV_CLAVE_ACTUALIZACIONES).value_or(Bytes32{});
  return clave;
}

Resultado<MemoriaActualizacion> leerMemoria(const std::string& ruta, Disco& disco) {
  auto texto = LeerArchivo(ruta, disco);
  if (!texto) {
    if (es(texto.error(), NoExiste())) return MemoriaActualizacion{};
    return envolver("actualizaciones", texto.error());
  }
  auto j = analizarJson(*texto);
  // Valid JSON is not enough: a list such as [1] parses but has no named fields to read.
  if (!j || !j->is_object()) return Error(fmt::format("actualizaciones: {} no se entiende", ruta));
  MemoriaActualizacion m;
  CamposJson c(*j);
  for (auto r : {c.Entero("serie", m.serie), c.Texto("fallida", m.fallida),
                 c.Entero("serie_fallida", m.serieFallida), c.Texto("motivo", m.motivo),
                 c.Texto("de", m.de), c.Texto("a", m.a)}) {
    if (!r) return envolver("actualizaciones", r.error());
  }
  return m;
}

// Replaces all six fields at once, so m should start from a read: a fresh one with only fallida
// set would put the serial back to 0.
Hecho guardarMemoria(const std::string& ruta, const MemoriaActualizacion& m, Disco& disco) {
  Json j = Json::object();
  j["serie"] = m.serie;
  j["fallida"] = m.fallida;
  j["serie_fallida"] = m.serieFallida;
  j["motivo"] = m.motivo;
  j["de"] = m.de;
  j["a"] = m.a;
  return ReemplazarArchivo(ruta, j.dump(2) + "\n", 0644, disco);
}

Resultado<Oferta> buscarActualizacion(const Busqueda& b, const MemoriaActualizacion& m) {
  Reloj& reloj = b.reloj != nullptr ? *b.reloj : RelojReal();
  const auto segundos =
      std::chrono::duration_cast<std::chrono::seconds>(reloj.AhoraPared().time_since_epoch())
          .count();
  auto r =
      clienteDe(b, std::chrono::seconds(60))
          .Hacer({"GET", fmt::format("{}{}?t={}", b.base, kArchivoManifiesto, segundos), {}, ""});
  if (!r) return r.error();
  // A download area that publishes no list offers nothing (it can always offer nothing).
  if (r->estado == 404) return Oferta{0, std::nullopt, "al día"};
  if (r->estado != 200) return Error(fmt::format("HTTP {}", r->estado));
  // A serial equal to the remembered one passes, so the same list can be read again: list 5 is
  // accepted with 5 remembered and refused with 6.
  auto man = abrirManifiesto(r->cuerpo, b.clave, reloj.AhoraPared(), m.serie);
  if (!man) return man.error();

  Oferta o;
  o.serie = man->serie;
  const auto p = programaDe(*man, b.programa, b.sistema);
  if (!p) {
    o.porque = "al día";
    return o;
  }
  const auto orden = compararVersiones(p->version, b.version);
  // Versions that cannot be compared count as nothing newer.
  if (!orden || *orden <= 0) {
    o.porque = "al día";
  } else if (p->version == m.fallida && man->serie <= m.serieFallida) {
    // With 2026.10.15 failed under serial 5, list 5 stops here and list 6 offers it again.
    o.porque = fmt::format("la versión {} ya falló", p->version);
  } else {
    o.nueva = *p;
  }
  return o;
}

Hecho descargarPrograma(const Busqueda& b, const ProgramaOfrecido& p, const std::string& destino,
                        Disco& disco) {
  Reloj& reloj = b.reloj != nullptr ? *b.reloj : RelojReal();
  ReceptorArchivo archivo(destino + ".parte", 0755, disco, reloj, p.tamano);
  auto estado = clienteDe(b, std::chrono::milliseconds(0))
                    .Recibir({"GET", b.base + p.archivo, {}, ""}, archivo);
  const Error danado("el programa descargado no es el publicado", Rechazada());
  // Looked at before estado, because a failed write can also cut the transfer short, and the
  // transport's error would then hide the cause.
  if (archivo.error) {
    archivo.Descartar();
    // Past the listed size is a file that is not the listed one; the disk's own failure is not.
    if (archivo.excedido) return Error(danado.Mensaje() + ": " + archivo.error->Mensaje(), danado);
    return *archivo.error;
  }
  if (!estado) {
    archivo.Descartar();
    return estado.error();
  }
  if (*estado != 200) return Error(fmt::format("HTTP {}", *estado));
  if (auto r = archivo.Cerrar(); !r) return r;
  auto suma = archivo.sha.Final();
  // A file shorter than listed never trips the size limit while it arrives, so the exact count is
  // compared here.
  if (archivo.recibidos() != p.tamano || !suma || hex(*suma) != p.sha256) {
    (void)disco.Borrar(archivo.parte());
    return danado;
  }
  return MoverArchivo(archivo.parte(), destino, disco);
}

}  // namespace bv
