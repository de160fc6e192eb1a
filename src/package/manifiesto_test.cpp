/*
 * Exercises the update list from signing to opening. The helpers build manifest JSON as text,
 * firmado wraps and signs it, and the tests open the result with abrirManifiesto at the fixed time
 * kAhora, so no outcome depends on the real clock. Each refusal must show its message and carry
 * the sentinel. Version comparison and date parsing are also tested on their own, with fechaUtc
 * turning dates back into text.
 */
#include "package/manifiesto.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "base/json.h"

namespace bv {
namespace {

// The date back as the manifest writes it: the inverse of diasDesdeEpoca, for the round trip.
std::string fechaUtc(Pared t) {
  const std::int64_t segundos =
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  // Division truncates towards zero, so times before 1970 need the correction below: one second
  // before the epoch gives day 0 and -1, then day -1 and 86399.
  std::int64_t dias = segundos / 86400;
  std::int64_t resto = segundos % 86400;
  if (resto < 0) {
    resto += 86400;
    --dias;
  }
  // Counts days from 0000-03-01 instead of 1970-01-01. With years starting in March, the leap day
  // falls at the end of the year and the month arithmetic needs no special case.
  dias += 719468;
  // An era is 400 years, or 146097 days, after which the calendar repeats. For 1970-01-01, day
  // 719468 gives era 4, day 135080 of the era, year 369 and day 306 of that year.
  const std::int64_t era = (dias >= 0 ? dias : dias - 146096) / 146097;
  const std::int64_t doe = dias - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. Day 306 gives mp 10, which the next lines turn into day 1 of
  // month 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, hence the added 1: 369 + 1600 + 1
  // = 1970.
  const std::int64_t a = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", a, m, d, resto / 3600, resto / 60 % 60,
                     resto % 60);
}

const Bytes32 kSemilla =
    *claveDeHex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
// A second seed, whose signatures must not verify under the key that publica() gives by default.
const Bytes32 kOtra =
    *claveDeHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
// Falls before the default expiry in manifiesto(), so a list is in date unless a test says
// otherwise.
const Pared kAhora = *leerFechaUtc("2027-01-04T12:00:00Z");

// The version is pasted into the JSON unescaped, so it must need no escaping. The file name does
// not follow it.
std::string programa(const std::string& version = "2026.10.15") {
  return R"({"programa":"brevanto-tpv","sistema":"windows","version":")" + version +
         R"(","archivo":"brevanto-tpv-2026.10.15-windows.exe","tamano":1234,"sha256":")" +
         std::string(64, 'a') + R"("})";
}

std::string manifiesto(int serie = 7, const std::string& caduca = "2027-02-01T00:00:00Z",
                       const std::string& programas = programa()) {
  return R"({"serie":)" + std::to_string(serie) + R"(,"caduca":")" + caduca + R"(","programas":[)" +
         programas + "]}";
}

std::string firmado(const std::string& m, const Bytes32& semilla = kSemilla) {
  return *firmarManifiesto(m, semilla);
}

// Derived from the seed that firmado uses by default, so the two defaults form a matching pair.
Bytes32 publica(const Bytes32& semilla = kSemilla) { return *publicaEd25519(semilla); }

TEST(Manifiesto, UnoBienFirmadoSeAbreEntero) {
  const auto m = abrirManifiesto(firmado(manifiesto()), publica(), kAhora, 7);
  ASSERT_TRUE(m) << m.error().Mensaje();
  EXPECT_EQ(m->serie, 7);
  EXPECT_EQ(fechaUtc(m->caduca), "2027-02-01T00:00:00Z");
  const auto p = programaDe(*m, "brevanto-tpv", "windows");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->version, "2026.10.15");
  EXPECT_EQ(p->archivo, "brevanto-tpv-2026.10.15-windows.exe");
  EXPECT_EQ(p->tamano, 1234);
  EXPECT_EQ(p->sha256, std::string(64, 'a'));
  EXPECT_FALSE(programaDe(*m, "brevanto-tpv", "linux"));
  EXPECT_FALSE(programaDe(*m, "brevanto-impresion", "windows"));
}

// What each check refuses, with the words the log and the status page show.
TEST(Manifiesto, LoQueCadaComprobacionRechaza) {
  // The signed bytes with one byte changed, the signature kept.
  std::string alterado = firmado(manifiesto());
  {
    auto j = *analizarJson(alterado);
    std::string cuerpo = *decodificarBase64(j["manifiesto"].get<std::string>(), Base64::Estandar);
    // The replacement has the same length and leaves valid JSON, so only the signature can give
    // the change away.
    cuerpo.replace(cuerpo.find("2026.10.15"), 10, "2099.10.15");
    j["manifiesto"] = codificarBase64(cuerpo, Base64::Estandar);
    alterado = j.dump();
  }
  struct Caso {
    const char* que;
    std::string sobre;
    std::int64_t serieVista;
    // Compared as a prefix, since the parser's own words may follow "no se entiende: ".
    std::string error;
  };
  const std::string firma = "la firma de la lista de actualizaciones no es válida";
  // Each row breaks one thing. The expired list ends exactly at kAhora, which pins that the
  // instant of expiry already counts as expired; the oversized one is a single byte over the
  // limit.
  const Caso casos[] = {
      {"otra clave", firmado(manifiesto(), kOtra), 0, firma},
      {"bytes cambiados", alterado, 0, firma},
      {"sin firma",
       R"({"manifiesto":")" + codificarBase64(manifiesto(), Base64::Estandar) + R"("})", 0, firma},
      {"firma corta", R"({"manifiesto":"e30=","firma":"AAAA"})", 0, firma},
      {"caducado", firmado(manifiesto(7, "2027-01-04T12:00:00Z")), 0,
       "la lista de actualizaciones ha caducado (2027-01-04T12:00:00Z)"},
      {"serie anterior", firmado(manifiesto(6)), 7,
       "la lista de actualizaciones es anterior a la ya vista (serie 6 < 7)"},
      {"no es JSON", "hola", 0, "la lista de actualizaciones no se entiende: "},
      {"fecha rara", firmado(manifiesto(7, "1 de febrero")), 0,
       "la lista de actualizaciones no se entiende: fecha de caducidad \"1 de febrero\""},
      {"archivo con ruta",
       firmado(manifiesto(7, "2027-02-01T00:00:00Z",
                          R"({"programa":"brevanto-tpv","sistema":"linux","version":"1.2",)"
                          R"("archivo":"../../x","tamano":1,"sha256":")" +
                              std::string(64, 'b') + R"("})")),
       0, "la lista de actualizaciones no se entiende: archivo \"../../x\""},
      {"versión rara", firmado(manifiesto(7, "2027-02-01T00:00:00Z", programa("2026.10.x"))), 0,
       "la lista de actualizaciones no se entiende: versión \"2026.10.x\""},
      {"demasiado grande", std::string(kMaxManifiesto + 1, ' '), 0,
       "la lista de actualizaciones no se entiende: demasiado grande"},
  };
  for (const Caso& c : casos) {
    const auto m = abrirManifiesto(c.sobre, publica(), kAhora, c.serieVista);
    ASSERT_FALSE(m) << c.que;
    EXPECT_EQ(m.error().Mensaje().substr(0, c.error.size()), c.error)
        << c.que << ": " << m.error().Mensaje();
    EXPECT_TRUE(es(m.error(), Rechazada())) << c.que << ": a refusal, not a failed exchange";
  }
}

TEST(Manifiesto, LaMismaSerieOtraVezSeAceptaYUnaMayorTambien) {
  EXPECT_TRUE(abrirManifiesto(firmado(manifiesto(7)), publica(), kAhora, 7));
  EXPECT_TRUE(abrirManifiesto(firmado(manifiesto(8)), publica(), kAhora, 7));
  // Past the end of the clock's range: not expired (nor wrapped round into the past).
  EXPECT_TRUE(
      abrirManifiesto(firmado(manifiesto(8, "2999-01-01T00:00:00Z")), publica(), kAhora, 7));
}

TEST(Manifiesto, VersionesNumeroANumero) {
  struct Caso {
    const char* a;
    const char* b;
    std::optional<int> esperado;
  };
  // "2026.10.2" beats "2026.9.29" because 10 > 9, where comparing text would say the opposite. The
  // last rows are a trailing dot, an empty text, a sign and a letter.
  for (const Caso& c : {Caso{"2026.09.29", "2026.10.2", -1}, Caso{"2026.10.2", "2026.9.29", 1},
                        Caso{"2026.09.29", "2026.9.29", 0}, Caso{"2026.10", "2026.10.0", 0},
                        Caso{"2026.10.1", "2026.10", 1}, Caso{"2026.10.", "2026.10", std::nullopt},
                        Caso{"", "1", std::nullopt}, Caso{"1.-2", "1", std::nullopt},
                        Caso{"v1", "1", std::nullopt}}) {
    EXPECT_EQ(compararVersiones(c.a, c.b), c.esperado) << c.a << " " << c.b;
  }
}

TEST(Manifiesto, FechasUtcIdaYVuelta) {
  // Includes the leap day of 2028 and the first of March 2100, a century year whose February has
  // no 29th.
  for (const char* f : {"1970-01-01T00:00:00Z", "2027-02-28T23:59:59Z", "2028-02-29T12:30:00Z",
                        "2100-03-01T00:00:00Z"}) {
    const auto t = leerFechaUtc(f);
    ASSERT_TRUE(t) << f;
    EXPECT_EQ(fechaUtc(*t), f);
  }
  // A known absolute value, since a round trip alone would miss an error shared by both
  // conversions.
  EXPECT_EQ(leerFechaUtc("2027-01-04T12:00:00Z")->time_since_epoch(),
            std::chrono::seconds(1799064000));
  // In turn: month 13, a space in place of the "T", an offset instead of "Z", and a one-digit
  // month, which leaves 19 characters instead of 20.
  for (const char* f : {"2027-13-01T00:00:00Z", "2027-01-01 00:00:00Z", "2027-01-01T00:00:00+01:00",
                        "2027-1-01T00:00:00Z"}) {
    EXPECT_FALSE(leerFechaUtc(f)) << f;
  }
}

}  // namespace
}  // namespace bv
