/*
 * Turns a file's name, first bytes and time, and the request's header text, into the values an
 * HTTP file answer needs. The type comes from the extension first, and content is sniffed only
 * when that gives none. Writing a date splits seconds into days and rest and turns the days into a
 * calendar date; reading one walks the text with a cursor and converts the result back to check
 * the day. The 304 decision builds on date reading, whereas the range decision compares dates as
 * plain text. No state is kept between calls.
 */
#include "http/estatico.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <utility>

#include "base/reloj.h"
#include "base/texto.h"

namespace bv {

namespace {

char minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool igualSinMayusculas(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  }
  return true;
}

// What web applications ship. Text types carry their charset so browsers never guess.
constexpr std::pair<std::string_view, std::string_view> kPorExtension[] = {
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"map", "application/json"},
    {"json", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"xml", "text/xml; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
};

// Entries holding a zero byte give their length, because a string_view made from a bare literal
// would stop at the first zero: "\0asm" would become empty and match all content.
constexpr std::pair<std::string_view, std::string_view> kFirmas[] = {
    {"%PDF-", "application/pdf"},
    {"\x89PNG\r\n\x1a\n", "image/png"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {std::string_view("\0asm", 4), "application/wasm"},
    {"wOFF", "font/woff"},
    {"wOF2", "font/woff2"},
    {"PK\x03\x04", "application/zip"},
    {"\x1F\x8B\x08", "application/gzip"},
    {std::string_view("\0\0\1\0", 4), "image/x-icon"},
    {"\xEF\xBB\xBF", "text/plain; charset=utf-8"},
};

// Tags that mark the start of an HTML document, followed by a space or '>'.
constexpr std::string_view kEtiquetasHtml[] = {"<!doctype html",
                                               "<html",
                                               "<head",
                                               "<script",
                                               "<iframe",
                                               "<h1",
                                               "<div",
                                               "<font",
                                               "<table",
                                               "<a",
                                               "<style",
                                               "<title",
                                               "<b",
                                               "<body",
                                               "<br",
                                               "<p",
                                               "<!--"};

// The first hit wins: signatures at byte 0, then WEBP, then HTML and XML after leading blanks,
// then a scan for control bytes. Empty content passes them all and comes out as plain text.
std::string_view porContenido(std::string_view b) {
  for (const auto& [firma, tipo] : kFirmas) {
    if (b.substr(0, firma.size()) == firma) return tipo;
  }
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
  std::size_t i = 0;
  while (i < b.size() &&
         (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\f'))
    ++i;
  const std::string_view resto = b.substr(i);
  for (std::string_view etiqueta : kEtiquetasHtml) {
    // The strict > guarantees a byte after the tag to look at. That byte tells "<p>" from "<pre>":
    // both begin with "<p", but the second goes on with 'r' and is not taken for HTML.
    if (resto.size() > etiqueta.size() &&
        igualSinMayusculas(resto.substr(0, etiqueta.size()), etiqueta) &&
        (resto[etiqueta.size()] == ' ' || resto[etiqueta.size()] == '>')) {
      return "text/html; charset=utf-8";
    }
  }
  if (resto.substr(0, 5) == "<?xml") return "text/xml; charset=utf-8";
  // Read as unsigned char because a signed one would make 0x80 and above negative, so they would
  // meet c <= 0x08 and turn accented text into octet-stream. Tab, LF, FF, CR and ESC are let
  // through.
  for (unsigned char c : b) {
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

constexpr std::array<std::string_view, 7> kDias = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMeses = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The date of a count of days since 1970-01-01: the way back from diasDesdeEpoca.
struct Civil {
  std::int64_t a;
  unsigned m, d;
};

// Counts in years that begin on 1 March, so the leap day comes last and month lengths follow one
// linear formula. Day 0 falls in era 4 as dde 135080, which gives ade 369, dda 306, mp 10, and so
// d 1, m 1 and 1600 + 369 + 1 = 1970.
Civil civilDesdeDias(std::int64_t z) {
  z += 719468;
  // Division truncates toward zero, so a negative count is first lowered by 146096 to round down.
  // That keeps dde within 0 to 146096 and lets the rest use unsigned arithmetic.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto dde = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. On 29 Feb 2000 dde is 146096, the last day of
  // an era: (146096 - 100 + 4 - 1) / 365 gives 399, while without the last term it would give 400.
  const unsigned ade = (dde - dde / 1460 + dde / 36524 - dde / 146096) / 365;
  const unsigned dda = dde - (365 * ade + ade / 4 - ade / 100);
  const unsigned mp = (5 * dda + 2) / 153;
  const unsigned d = dda - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(ade) + era * 400 + (m <= 2), m, d};
}

// A small cursor over the date text: every step either matches exactly or fails.
class Lector {
 public:
  explicit Lector(std::string_view t) : t_(t) {}
  // A failed match leaves the position alone, which lets mes try one name after another and the
  // asctime reader probe for a second space.
  bool literal(std::string_view s) {
    if (t_.substr(i_, s.size()) != s) return false;
    i_ += s.size();
    return true;
  }
  bool numero(std::size_t cifras, int& n) {
    if (i_ + cifras > t_.size()) return false;
    n = 0;
    for (std::size_t k = 0; k < cifras; ++k) {
      const char c = t_[i_ + k];
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    i_ += cifras;
    return true;
  }
  bool mes(int& m) {
    for (std::size_t k = 0; k < kMeses.size(); ++k) {
      if (literal(kMeses[k])) {
        m = static_cast<int>(k) + 1;
        return true;
      }
    }
    return false;
  }
  bool hora(int& h, int& mi, int& s) {
    return numero(2, h) && literal(":") && numero(2, mi) && literal(":") && numero(2, s);
  }
  bool saltarHasta(char c) {
    const std::size_t p = t_.find(c, i_);
    if (p == std::string_view::npos) return false;
    i_ = p + 1;
    return true;
  }
  bool fin() const { return i_ == t_.size(); }

 private:
  std::string_view t_;
  std::size_t i_ = 0;
};

// Hours, minutes and seconds are not tested for negatives because Lector::numero reads digits
// alone. Second 60 is let in for leap seconds and carries over: 23:59:60 adds 86400, the next
// day's 00:00:00.
std::optional<std::time_t> componer(int a, int m, int d, int h, int mi, int s) {
  if (m < 1 || m > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  const std::int64_t dias = diasDesdeEpoca(a, static_cast<unsigned>(m), static_cast<unsigned>(d));
  if (civilDesdeDias(dias).d != static_cast<unsigned>(d)) return std::nullopt;  // 31 Feb
  return static_cast<std::time_t>(dias * 86400 + h * 3600 + mi * 60 + s);
}

}  // namespace

std::optional<std::string_view> tipoPorNombre(std::string_view nombre) {
  const std::size_t barra = nombre.find_last_of("/\\");
  const std::string_view base = barra == std::string_view::npos ? nombre : nombre.substr(barra + 1);
  const std::size_t punto = base.rfind('.');
  if (punto != std::string_view::npos) {
    const std::string_view ext = base.substr(punto + 1);
    for (const auto& [e, tipo] : kPorExtension) {
      if (igualSinMayusculas(ext, e)) return tipo;
    }
  }
  return std::nullopt;
}

std::string_view tipoDeContenido(std::string_view nombre, std::string_view primerosBytes) {
  if (auto t = tipoPorNombre(nombre)) return *t;
  // Clipping here means a control byte beyond the first 512 does not change the answer, however
  // much is passed in.
  return porContenido(primerosBytes.substr(0, kBytesParaTipo));
}

std::string fechaHttp(std::time_t t) {
  const std::int64_t s = t;
  std::int64_t dias = s / 86400;
  std::int64_t resto = s % 86400;
  // Before 1970 the remainder is negative, so a day is borrowed: -1 becomes day -1 and 86399
  // seconds, written as Wed, 31 Dec 1969 23:59:59 GMT.
  if (resto < 0) {
    resto += 86400;
    --dias;
  }
  const Civil c = civilDesdeDias(dias);
  // Adding 11 keeps the sum positive for negative days, whose remainder goes down to -6, and 11 %
  // 7 = 4 puts day 0 on Thu.
  const auto diaSemana =
      static_cast<std::size_t>(((dias % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  // Every file answer carries one: fmt rather than snprintf, whose locale machinery costs more
  // than the rest of the head.
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDias[diaSemana], c.d,
                     kMeses[c.m - 1], c.a, resto / 3600, resto / 60 % 60, resto % 60);
}

std::optional<std::time_t> leerFechaHttp(std::string_view texto) {
  int a = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
  {  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    Lector l(texto);
    if (l.saltarHasta(',') && l.literal(" ") && l.numero(2, d) && l.literal(" ") && l.mes(m) &&
        l.literal(" ") && l.numero(4, a) && l.literal(" ") && l.hora(h, mi, s) &&
        l.literal(" GMT") && l.fin()) {
      // The comma has to be at index 3, after a short day name. Whether that name suits the date
      // is not checked.
      if (texto.find(',') == 3) return componer(a, m, d, h, mi, s);
    }
  }
  {  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"; two-digit years within 50 years of 2000
    Lector l(texto);
    if (l.saltarHasta(',') && l.literal(" ") && l.numero(2, d) && l.literal("-") && l.mes(m) &&
        l.literal("-") && l.numero(2, a) && l.literal(" ") && l.hora(h, mi, s) &&
        l.literal(" GMT") && l.fin()) {
      // 70 to 99 become 1970 to 1999 and 00 to 69 become 2000 to 2069, so "94" is 1994.
      return componer(a < 70 ? 2000 + a : 1900 + a, m, d, h, mi, s);
    }
  }
  {  // asctime: "Sun Nov  6 08:49:37 1994"
    Lector l(texto);
    if (texto.size() > 4 && texto[3] == ' ' && l.saltarHasta(' ') && l.mes(m) && l.literal(" ")) {
      // asctime pads a one-digit day with a second space, so finding that space means one digit
      // follows, and its absence means two. "Nov 6" with a single space therefore fails.
      if (!l.literal(" ")) {
        if (!l.numero(2, d)) return std::nullopt;
      } else if (!l.numero(1, d)) {
        return std::nullopt;
      }
      if (l.literal(" ") && l.hora(h, mi, s) && l.literal(" ") && l.numero(4, a) && l.fin()) {
        return componer(a, m, d, h, mi, s);
      }
    }
  }
  return std::nullopt;
}

bool sinCambiosDesde(std::string_view ifModifiedSince, std::time_t modificado, std::time_t ahora) {
  const std::optional<std::time_t> fecha = leerFechaHttp(recortarEspacios(ifModifiedSince));
  if (!fecha || *fecha > ahora) return false;
  return modificado <= *fecha;
}

Rango rangoPedido(std::string_view range, std::string_view ifRange,
                  std::string_view ultimaModificacion, std::uint64_t tamano) {
  Rango entero;
  range = recortarEspacios(range);
  if (range.empty()) return entero;
  ifRange = recortarEspacios(ifRange);
  // Compared as text, so a later date, or the same date in another form, also gives the whole
  // file.
  if (!ifRange.empty() && ifRange != ultimaModificacion) return entero;
  constexpr std::string_view kUnidad = "bytes=";
  if (range.size() < kUnidad.size() ||
      !igualSinMayusculas(range.substr(0, kUnidad.size()), kUnidad))
    return entero;
  const std::string_view espec = recortarEspacios(range.substr(kUnidad.size()));
  if (espec.find(',') != std::string_view::npos) return entero;
  const std::size_t guion = espec.find('-');
  if (guion == std::string_view::npos) return entero;
  const std::string_view primero = recortarEspacios(espec.substr(0, guion));
  const std::string_view ultimo = recortarEspacios(espec.substr(guion + 1));
  Rango r;
  r.tipo = Rango::Tipo::Parte;
  if (primero.empty()) {  // the last n bytes
    std::uint64_t n = 0;
    if (!leerNumero(ultimo, n)) return entero;
    if (n == 0 || tamano == 0) return {Rango::Tipo::Insatisfacible, 0, 0};
    // Clamped before the subtraction, which would otherwise wrap: of 100 bytes, "-500" gives
    // longitud 100 and desde 0, "-10" gives 10 and 90.
    r.longitud = n < tamano ? n : tamano;
    r.desde = tamano - r.longitud;
    return r;
  }
  std::uint64_t desde = 0;
  if (!leerNumero(primero, desde)) return entero;
  // Testing for 0 avoids 0 - 1 wrapping to the largest value. An empty file is then turned away by
  // desde >= tamano, which even desde 0 meets.
  std::uint64_t hasta = tamano == 0 ? 0 : tamano - 1;
  if (!ultimo.empty()) {
    std::uint64_t h = 0;
    // A reversed range counts as a header that cannot be read, so this comes before the size
    // check: "9-3" is ignored even for a file of 5 bytes.
    if (!leerNumero(ultimo, h) || h < desde) return entero;
    if (h < hasta) hasta = h;
  }
  // Has to come before the length is worked out: with desde 200 and hasta 99 the subtraction would
  // wrap. For "90-500" of 100 bytes, hasta is 99 and longitud 99 - 90 + 1 = 10.
  if (desde >= tamano) return {Rango::Tipo::Insatisfacible, 0, 0};
  r.desde = desde;
  r.longitud = hasta - desde + 1;
  return r;
}

}  // namespace bv
