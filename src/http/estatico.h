// The decisions of a static-file answer, apart from any socket or file: which content type a
// file is served with, HTTP dates, whether a conditional request is answered 304, and which
// bytes a Range header asks for. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

// The content type of a file: from its extension (case-insensitive) when the table knows it,
// else from its first bytes (a few hundred are enough): known binary signatures, HTML, text
// that is valid UTF-8 without control bytes, and "application/octet-stream" for the rest.
std::string_view tipoDeContenido(std::string_view nombre, std::string_view primerosBytes);
// The type the extension alone gives, when the table knows it (no need to read the file).
std::optional<std::string_view> tipoPorNombre(std::string_view nombre);

// How many first bytes `tipoDeContenido` looks at.
inline constexpr std::size_t kBytesParaTipo = 512;

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), always in GMT.
std::string fechaHttp(std::time_t t);
// Reads the three date forms HTTP/1.1 accepts (IMF-fixdate, RFC 850, asctime); nothing when
// the text is none of them.
std::optional<std::time_t> leerFechaHttp(std::string_view texto);

// Whether a GET or HEAD carrying If-Modified-Since may be answered 304: the file has not
// changed since that date, to the second. A date that cannot be read, or one in the future
// of `ahora`, never gives 304.
bool sinCambiosDesde(std::string_view ifModifiedSince, std::time_t modificado, std::time_t ahora);

// What a Range header asks of a file of `tamano` bytes. Only a single byte range is served
// in part; several ranges, other units or a header that cannot be read get the whole file,
// which HTTP allows a server to answer instead.
struct Rango {
  enum class Tipo { Entero, Parte, Insatisfacible };
  Tipo tipo = Tipo::Entero;
  std::uint64_t desde = 0;     // first byte, for Parte
  std::uint64_t longitud = 0;  // bytes from `desde`, for Parte
};
// `ifRange` is the request's If-Range header (empty when absent): a range is honoured only
// when it is absent or equals the file's Last-Modified date exactly (strong comparison of
// the date form; an entity tag never matches, as no tags are given out).
Rango rangoPedido(std::string_view range, std::string_view ifRange,
                  std::string_view ultimaModificacion, std::uint64_t tamano);

}  // namespace bv
