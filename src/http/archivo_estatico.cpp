#include "http/archivo_estatico.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "base/rutas.h"
#include "http/estatico.h"
#include "http/peticiones.h"

namespace bv {

namespace {

constexpr std::size_t kTrozo = 64 * 1024;

std::time_t segundos(std::filesystem::file_time_type t) {
  const auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(sys));
}

void noEncontrado(Intercambio& x) {
  (void)x.Responder(textoPlano(x.Peticion(), http::status::not_found, "No se encuentra el archivo."));
}

}  // namespace

void servirArchivo(Intercambio& x, const std::string& rutaUtf8, std::time_t ahora) {
  const std::filesystem::path p = ruta(rutaUtf8);
  std::ifstream f(p, std::ios::binary);
  std::error_code ec;
  // Asked of the path after opening it: a file replaced in between is at worst served with
  // the newer date, never half of one and half of the other.
  const auto estado = std::filesystem::status(p, ec);
  if (!f || ec || !std::filesystem::is_regular_file(estado)) return noEncontrado(x);
  const std::uintmax_t tamano = std::filesystem::file_size(p, ec);
  const auto cambio = std::filesystem::last_write_time(p, ec);
  if (ec) return noEncontrado(x);
  const std::time_t modificado = segundos(cambio);
  const std::string ultimaModificacion = fechaHttp(modificado);
  const CabecerasEntrantes& pet = x.Peticion();
  const bool soloCabeceras = pet.method() == http::verb::head;

  if (pet.method() == http::verb::get || soloCabeceras) {
    if (auto ims = pet.find(http::field::if_modified_since);
        ims != pet.end() && pet.find(http::field::if_none_match) == pet.end() &&
        sinCambiosDesde(vista(ims->value()), modificado, ahora)) {
      CabecerasSalientes c;
      c.result(http::status::not_modified);
      c.set(http::field::last_modified, ultimaModificacion);
      (void)x.Empezar(std::move(c));
      (void)x.Terminar();
      return;
    }
  }

  std::vector<char> buf(kTrozo);
  f.read(buf.data(), static_cast<std::streamsize>(std::min<std::uintmax_t>(kBytesParaTipo, tamano)));
  const auto primeros = static_cast<std::size_t>(f.gcount());
  const std::string_view tipo = tipoDeContenido(rutaUtf8, std::string_view(buf.data(), primeros));

  std::uint64_t desde = 0;
  std::uint64_t longitud = tamano;
  CabecerasSalientes c;
  c.result(http::status::ok);
  c.set(http::field::content_type, std::string(tipo));
  c.set(http::field::last_modified, ultimaModificacion);
  c.set(http::field::accept_ranges, "bytes");
  auto range = pet.find(http::field::range);
  if (range != pet.end() && (pet.method() == http::verb::get || soloCabeceras)) {
    auto ifRange = pet.find(http::field::if_range);
    const Rango r = rangoPedido(vista(range->value()), ifRange == pet.end() ? "" : vista(ifRange->value()),
                                ultimaModificacion, tamano);
    if (r.tipo == Rango::Tipo::Insatisfacible) {
      RespuestaSaliente no = textoPlano(pet, http::status::range_not_satisfiable, "Rango no válido.");
      no.set(http::field::content_range, fmt::format("bytes */{}", tamano));
      (void)x.Responder(std::move(no));
      return;
    }
    if (r.tipo == Rango::Tipo::Parte) {
      desde = r.desde;
      longitud = r.longitud;
      c.result(http::status::partial_content);
      c.set(http::field::content_range, fmt::format("bytes {}-{}/{}", desde, desde + longitud - 1, tamano));
    }
  }
  c.set(http::field::content_length, std::to_string(longitud));
  if (!x.Empezar(std::move(c))) return;
  if (soloCabeceras) {
    (void)x.Terminar();
    return;
  }
  // The first bytes already read are the answer's start unless a range begins further on.
  std::uint64_t quedan = longitud;
  if (desde == 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(primeros, quedan));
    if (n > 0 && !x.Escribir(std::string_view(buf.data(), n))) return;
    quedan -= n;
  } else {
    f.clear();
    f.seekg(static_cast<std::streamoff>(desde));
  }
  while (quedan > 0) {
    f.read(buf.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(buf.size(), quedan)));
    const auto n = static_cast<std::size_t>(f.gcount());
    // A file cut short while it was being sent: the length promised cannot be kept, so the
    // connection is dropped (the server does so when the answer is not ended).
    if (n == 0) return;
    if (!x.Escribir(std::string_view(buf.data(), n))) return;
    quedan -= n;
  }
  (void)x.Terminar();
}

}  // namespace bv
