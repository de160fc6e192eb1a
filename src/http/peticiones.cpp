/*
 * Takes a request target apart into decoded path and query, reads body fields by media type, and
 * builds small answers. Path and query both start by dropping any scheme and authority, so they
 * split the same text at the first "?". Query and form fields come out as ordered pairs, which are
 * then searched by key.
 */
#include "http/peticiones.h"

#include "base/texto.h"
#include "http/formulario.h"
#include "http/multipart.h"

namespace bv {
namespace {

std::string_view objetivoSinAutoridad(std::string_view t) {
  // An absolute-form target ("http://host/path") names the path after the authority.
  for (std::string_view esquema : {"http://", "https://"}) {
    if (t.substr(0, esquema.size()) == esquema) {
      t.remove_prefix(esquema.size());
      const size_t barra = t.find_first_of("/?");
      return barra == std::string_view::npos ? std::string_view("/") : t.substr(barra);
    }
  }
  return t;
}

}  // namespace

std::string rutaDe(const CabecerasEntrantes& p) {
  const std::string_view t = objetivoSinAutoridad(vista(p.target()));
  std::string_view ruta = t.substr(0, t.find('?'));
  std::string r;
  for (size_t i = 0; i < ruta.size(); ++i) {
    if (ruta[i] != '%') {
      r.push_back(ruta[i]);
      continue;
    }
    // In a path "+" is itself; only the escapes are decoded.
    const auto d = desescaparFormulario(ruta.substr(i, 3));
    // An escape needs two characters after "%": in "/roto%2" the "%" is at 5, and 5 + 2 reaches
    // the size 7, so the whole path is refused.
    if (!d || i + 2 >= ruta.size()) return {};
    r += *d;
    i += 2;
  }
  return r;
}

Pares consultaDe(const CabecerasEntrantes& p) {
  const std::string_view t = objetivoSinAutoridad(vista(p.target()));
  const size_t q = t.find('?');
  if (q == std::string_view::npos) return {};
  return decodificarFormulario(t.substr(q + 1));
}

Pares formularioDe(const PeticionEntrante& p) {
  const std::string_view tipo = vista(p[http::field::content_type]);
  const std::string base = minusculas(recortarEspacios(tipo.substr(0, tipo.find(';'))));
  if (base == "application/x-www-form-urlencoded") return decodificarFormulario(p.body());
  // The boundary is read from the untouched header, since lower-casing would change it.
  if (base == "multipart/form-data") return camposMultipart(p.body(), fronteraMultipart(tipo));
  return {};
}

std::string valor(const Pares& pares, std::string_view clave) {
  for (const auto& [k, v] : pares) {
    if (k == clave) return v;
  }
  // An absent key and a key with an empty value look alike to the caller.
  return {};
}

RespuestaSaliente redirigir(const CabecerasEntrantes& p, http::status estado, std::string destino) {
  RespuestaSaliente r = respuesta(p, estado, "", "");
  r.set(http::field::location, std::move(destino));
  return r;
}

RespuestaSaliente textoPlano(const CabecerasEntrantes& p, http::status estado,
                             std::string_view mensaje) {
  RespuestaSaliente r =
      respuesta(p, estado, "text/plain; charset=utf-8", std::string(mensaje) + "\n");
  r.set("X-Content-Type-Options", "nosniff");
  return r;
}

bool igualesEnTiempoConstante(std::string_view a, std::string_view b) {
  // Equal sizes also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  unsigned char diferencia = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Differences accumulate without an early exit: "abc" and "abd" leave 0x63 ^ 0x64 = 0x07.
    diferencia |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diferencia == 0;
}

}  // namespace bv
