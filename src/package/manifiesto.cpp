/*
 * Opens, checks and signs the update list. abrirManifiesto unwraps the JSON envelope, verifies the
 * signature over the decoded bytes, and only then parses those same bytes into a Manifiesto,
 * checking each program, the expiry and the serial. Its refusals go through rechazo, so they carry
 * the one sentinel that Rechazada() returns. firmarManifiesto builds the envelope that
 * abrirManifiesto reads, and the date, version and key parsers return nullopt on malformed text.
 * Nothing here remembers the serial seen: the caller passes it in.
 */
#include "package/manifiesto.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/json.h"
#include "base/texto.h"

namespace bv {
namespace {

// Every refusal carries the sentinel, so the updater tells it from a network failure.
Error rechazo(std::string mensaje) { return Error(std::move(mensaje), Rechazada()); }

Error noSeEntiende(std::string_view porque) {
  return rechazo(fmt::format("la lista de actualizaciones no se entiende: {}", porque));
}

// Lower case only: "ab" passes with largo 2, "AB" does not.
bool esHex(std::string_view s, std::size_t largo) {
  return s.size() == largo && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A file name that can only ever name a file of the download area: glued to its address as
// it is, and the base of the file written here.
bool esNombreDeArchivo(std::string_view s) {
  // Refusing a leading dot rules out "." and "..", and the set below has no separator, so
  // "../../x" fails on both counts.
  if (s.empty() || s.size() > 200 || s.front() == '.') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == '_';
  });
}

// Reads the fields first and judges them afterwards. One failed check refuses the entry, and
// abrirManifiesto then refuses the whole list.
Resultado<ProgramaOfrecido> programaDeJson(const Json& j) {
  if (!j.is_object()) return noSeEntiende("un programa no es un objeto");
  ProgramaOfrecido p;
  CamposJson c(j);
  // The braced list runs the six reads in order before the loop starts, so the error reported is
  // that of the first field in this order that failed.
  for (auto r : {c.Texto("programa", p.programa), c.Texto("sistema", p.sistema),
                 c.Texto("version", p.version), c.Texto("archivo", p.archivo),
                 c.Entero("tamano", p.tamano), c.Texto("sha256", p.sha256)}) {
    if (!r) return noSeEntiende(r.error().Mensaje());
  }
  if (p.programa.empty() || p.sistema.empty())
    return noSeEntiende("un programa sin nombre o sin sistema");
  // Comparing a version with itself is a syntax check: a dotted version gives 0, which still
  // counts as present in the optional, while "2026.10.x" gives nullopt.
  if (!compararVersiones(p.version, p.version))
    return noSeEntiende(fmt::format("versión {:?}", p.version));
  if (!esNombreDeArchivo(p.archivo)) return noSeEntiende(fmt::format("archivo {:?}", p.archivo));
  // Zero, the field's default, is refused along with negative sizes.
  if (p.tamano <= 0) return noSeEntiende(fmt::format("tamaño {}", p.tamano));
  if (!esHex(p.sha256, 64)) return noSeEntiende("un SHA-256 que no son 64 cifras hexadecimales");
  return p;
}

}  // namespace

// A function-local static, built on the first call and shared by later ones, so rechazo and the
// callers testing an error refer to the same sentinel.
const Error& Rechazada() {
  static const Error e = Error::Centinela("actualización rechazada");
  return e;
}

// Gives -1, 0 or 1. Test the optional for presence before using the number: "equal" is a present
// 0, not an empty result.
std::optional<int> compararVersiones(std::string_view a, std::string_view b) {
  const auto numeros = [](std::string_view v) -> std::optional<std::vector<std::uint64_t>> {
    std::vector<std::uint64_t> r;
    if (v.empty() || v.size() > 64) return std::nullopt;
    std::size_t i = 0;
    while (true) {
      std::uint64_t n = 0;
      // from_chars takes no sign or space for an unsigned number, so "1.-2" fails here, as does a
      // number too large for 64 bits. Leading zeros are harmless: "09" reads as 9.
      const auto [fin, ec] = std::from_chars(v.data() + i, v.data() + v.size(), n);
      if (ec != std::errc() || fin == v.data() + i) return std::nullopt;
      r.push_back(n);
      i = static_cast<std::size_t>(fin - v.data());
      if (i == v.size()) return r;
      // Steps over the dot and requires something after it; "2026.10." ends right there and is
      // refused.
      if (v[i] != '.' || ++i == v.size()) return std::nullopt;
    }
  };
  const auto x = numeros(a);
  const auto y = numeros(b);
  if (!x || !y) return std::nullopt;
  // Runs to the longer of the two, padding the shorter with zeros: "2026.10" against "2026.10.1"
  // ties twice, then 0 < 1 gives -1.
  for (std::size_t i = 0; i < std::max(x->size(), y->size()); ++i) {
    const std::uint64_t m = i < x->size() ? (*x)[i] : 0;
    const std::uint64_t n = i < y->size() ? (*y)[i] : 0;
    if (m != n) return m < n ? -1 : 1;
  }
  return 0;
}

std::optional<Pared> leerFechaUtc(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
      t[16] != ':' || t[19] != 'Z') {
    return std::nullopt;
  }
  const auto numero = [&](std::size_t desde, std::size_t largo) -> std::optional<unsigned> {
    unsigned n = 0;
    if (!leerNumero(t.substr(desde, largo), n)) return std::nullopt;
    return n;
  };
  const auto a = numero(0, 4), m = numero(5, 2), d = numero(8, 2), h = numero(11, 2),
             mi = numero(14, 2), s = numero(17, 2);
  // The presence tests come first because the range tests dereference the same optionals. A leap
  // second written as 60 is refused.
  if (!a || !m || !d || !h || !mi || !s || *m < 1 || *m > 12 || *d < 1 || *d > 31 || *h > 23 ||
      *mi > 59 || *s > 59) {
    return std::nullopt;
  }
  const std::int64_t dias = diasDesdeEpoca(*a, *m, *d);
  // For 2027-01-04T12:00:00Z: 20822 days * 86400 + 12 * 3600 = 1799064000.
  const std::int64_t segundos = dias * 86400 + *h * 3600 + *mi * 60 + *s;
  // The clock counts in nanoseconds and ends in 2262: a later date is as good as never.
  const auto tope =
      std::chrono::duration_cast<std::chrono::seconds>(Pared::max().time_since_epoch()).count();
  // Clamped before the conversion below, which multiplies by 10^9 and would overflow; a far expiry
  // such as the year 2999 therefore stays in the future.
  if (segundos >= tope) return Pared::max();
  return Pared(std::chrono::seconds(segundos));
}

std::optional<Bytes32> claveDeHex(std::string_view h) {
  if (h.size() != 64) return std::nullopt;
  Bytes32 clave{};
  for (std::size_t i = 0; i < clave.size(); ++i) {
    unsigned v = 0;
    const auto [fin, ec] = std::from_chars(h.data() + 2 * i, h.data() + 2 * i + 2, v, 16);
    // Both characters of the pair must be consumed: "4g" stops after the first and is refused.
    // Unlike esHex, this takes upper-case digits too.
    if (ec != std::errc() || fin != h.data() + 2 * i + 2) return std::nullopt;
    clave[i] = static_cast<unsigned char>(v);
  }
  return clave;
}

Resultado<Manifiesto> abrirManifiesto(std::string_view sobre, const Bytes32& clave, Pared ahora,
                                      std::int64_t serieVista) {
  // Checked before parsing, so an oversized answer costs no JSON work.
  if (sobre.size() > kMaxManifiesto) return noSeEntiende("demasiado grande");
  auto j = analizarJson(sobre);
  if (!j) return noSeEntiende(j.error().Mensaje());
  if (!j->is_object()) return noSeEntiende("no es un objeto");
  std::string cuerpo64, firma64;
  CamposJson c(*j);
  if (auto r = c.Texto("manifiesto", cuerpo64); !r) return noSeEntiende(r.error().Mensaje());
  // An envelope without this field ends in the signature refusal below: firma64 stays empty and
  // cannot yield 64 bytes.
  if (auto r = c.Texto("firma", firma64); !r) return noSeEntiende(r.error().Mensaje());
  auto cuerpo = decodificarBase64(cuerpo64, Base64::Estandar);
  auto firma = decodificarBase64(firma64, Base64::Estandar);
  // Nothing of what is signed is looked at before the signature holds.
  Bytes64 f{};
  if (!cuerpo || !firma || firma->size() != f.size()) {
    return rechazo("la firma de la lista de actualizaciones no es válida");
  }
  // The size check above is what keeps this copy within f.
  std::copy(firma->begin(), firma->end(), f.begin());
  // Verified over the decoded bytes, the very ones parsed next, so the list that is read is the
  // list that was signed.
  if (!firmaEd25519Valida(clave, *cuerpo, f))
    return rechazo("la firma de la lista de actualizaciones no es válida");

  auto m = analizarJson(*cuerpo);
  if (!m) return noSeEntiende(m.error().Mensaje());
  if (!m->is_object()) return noSeEntiende("no es un objeto");
  Manifiesto r;
  std::string caduca;
  CamposJson cm(*m);
  if (auto e = cm.Entero("serie", r.serie); !e) return noSeEntiende(e.error().Mensaje());
  if (auto e = cm.Texto("caduca", caduca); !e) return noSeEntiende(e.error().Mensaje());
  // Serials start at 1; a serie left at its default of 0 is refused here.
  if (r.serie <= 0) return noSeEntiende("sin número de serie");
  const auto fecha = leerFechaUtc(caduca);
  if (!fecha) return noSeEntiende(fmt::format("fecha de caducidad {:?}", caduca));
  r.caduca = *fecha;
  const auto programas = m->find("programas");
  if (programas == m->end() || !programas->is_array())
    return noSeEntiende("sin lista de programas");
  for (const Json& p : *programas) {
    auto leido = programaDeJson(p);
    if (!leido) return leido.error();
    r.programas.push_back(std::move(*leido));
  }
  // A signed list stops counting once it expires (a download area frozen on an old list), and
  // one older than a list already accepted is a replay (a download area rolled back).
  if (ahora >= r.caduca)
    return rechazo(fmt::format("la lista de actualizaciones ha caducado ({})", caduca));
  // Strictly lower: with 7 already seen, 6 is refused and 7 is accepted again.
  if (r.serie < serieVista) {
    return rechazo(
        fmt::format("la lista de actualizaciones es anterior a la ya vista (serie {} < {})",
                    r.serie, serieVista));
  }
  return r;
}

// Exact match on both names; the first entry wins if a list repeats a pair. The result is a copy,
// so it may outlive m.
std::optional<ProgramaOfrecido> programaDe(const Manifiesto& m, std::string_view programa,
                                           std::string_view sistema) {
  for (const ProgramaOfrecido& p : m.programas) {
    if (p.programa == programa && p.sistema == sistema) return p;
  }
  return std::nullopt;
}

// Signs whatever bytes it is given without checking that they form a valid manifest; such a
// mistake shows only when abrirManifiesto opens the envelope.
Resultado<std::string> firmarManifiesto(std::string_view manifiesto, const Bytes32& semilla) {
  auto firma = firmarEd25519(semilla, manifiesto);
  if (!firma) return firma.error();
  Json sobre = Json::object();
  sobre["manifiesto"] = codificarBase64(manifiesto, Base64::Estandar);
  sobre["firma"] =
      codificarBase64(std::string_view(reinterpret_cast<const char*>(firma->data()), firma->size()),
                      Base64::Estandar);
  return sobre.dump();
}

}  // namespace bv
