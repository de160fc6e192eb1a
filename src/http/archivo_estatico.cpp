/*
 * Decides in a fixed order: a 304 first, then a whole-file 200, which a Range header may narrow to
 * a 206 or replace with a 416. The caller's size and dates are taken as given and no file is
 * touched, so they must describe the same open file that is sent afterwards.
 */
#include "http/archivo_estatico.h"

#include <fmt/format.h>

#include "http/estatico.h"
#include "http/peticiones.h"

namespace bv {

PlanArchivo planArchivo(const CabecerasEntrantes& pet, std::string_view tipo, std::uint64_t tamano,
                        std::time_t modificado, std::time_t ahora) {
  PlanArchivo plan;
  CabecerasSalientes& c = plan.cabeceras;
  const std::string ultimaModificacion = fechaHttp(modificado);
  // The conditions and ranges below count only for GET and HEAD; for another method the plan is
  // the whole file.
  const bool lectura = pet.method() == http::verb::get || pet.method() == http::verb::head;

  // An If-None-Match, whatever it holds, switches this date check off, as HTTP gives it
  // precedence.
  if (auto ims = pet.find(http::field::if_modified_since);
      lectura && ims != pet.end() && pet.find(http::field::if_none_match) == pet.end() &&
      sinCambiosDesde(vista(ims->value()), modificado, ahora)) {
    // The plan leaves with longitud 0 and no Content-Length.
    c.result(http::status::not_modified);
    c.set(http::field::last_modified, ultimaModificacion);
    return plan;
  }

  plan.longitud = tamano;
  c.result(http::status::ok);
  c.set(http::field::content_type, std::string(tipo));
  c.set(http::field::last_modified, ultimaModificacion);
  c.set(http::field::accept_ranges, "bytes");
  if (auto range = pet.find(http::field::range); lectura && range != pet.end()) {
    auto ifRange = pet.find(http::field::if_range);
    // If-Range is judged against the same text this answer sends as Last-Modified.
    const Rango r =
        rangoPedido(vista(range->value()), ifRange == pet.end() ? "" : vista(ifRange->value()),
                    ultimaModificacion, tamano);
    if (r.tipo == Rango::Tipo::Insatisfacible) {
      RespuestaSaliente no =
          textoPlano(pet, http::status::range_not_satisfiable, "Rango no válido.");
      // The asterisk stands for no range, and the number tells the client the real size.
      no.set(http::field::content_range, fmt::format("bytes */{}", tamano));
      no.content_length(no.body().size());
      // The length must be set before this, while the body is still in place. The assignment also
      // replaces the 200 headers written above.
      plan.cabeceras = std::move(no.base());
      plan.texto = std::move(no.body());
      plan.longitud = 0;
      return plan;
    }
    if (r.tipo == Rango::Tipo::Parte) {
      plan.desde = r.desde;
      plan.longitud = r.longitud;
      // Content-Range names its last byte inclusively: desde 100 and longitud 50 of 1000 bytes
      // give "bytes 100-149/1000".
      c.result(http::status::partial_content);
      c.set(http::field::content_range,
            fmt::format("bytes {}-{}/{}", plan.desde, plan.desde + plan.longitud - 1, tamano));
    }
  }
  // Written after the range is settled, so a 206 carries the part's length.
  c.set(http::field::content_length, std::to_string(plan.longitud));
  return plan;
}

}  // namespace bv
