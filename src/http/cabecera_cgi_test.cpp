// The CGI answer head: a table of heads, each fed whole, a byte at a time and in two pieces
// at every point, which must all give the same status, headers and body start.
#include "http/cabecera_cgi.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace bv {
namespace {

using Lineas = std::vector<std::pair<std::string, std::string>>;

// What one feeding produced. A non-empty error means the head was refused, and the fields after it
// then keep their defaults.
struct Leido {
  bool completa = false;
  std::string error;
  unsigned estado = 0;
  std::string razon;
  Lineas lineas;
  std::string resto;
};

// piezas: where the input is cut.
Leido leer(const std::string& entrada, const std::vector<std::size_t>& cortes,
           std::size_t max = 1024) {
  Leido r;
  LectorCabeceraCgi lector(max);
  std::size_t desde = 0;
  // One piece more than there are cuts: cuts {2, 5} in 8 bytes give [0, 2), [2, 5) and [5, 8), and
  // no cuts give the whole input. The loop stops once the head is complete, as Dar refuses any
  // further call.
  for (std::size_t i = 0; i <= cortes.size() && !lector.Completa(); ++i) {
    const std::size_t hasta = i < cortes.size() ? cortes[i] : entrada.size();
    auto resto = lector.Dar(std::string_view(entrada).substr(desde, hasta - desde));
    if (!resto) {
      r.error = resto.error().Mensaje();
      return r;
    }
    // The body starts with what was left of this piece and goes on with the input that was never
    // fed. Joining them makes the result independent of where the cuts fell.
    if (*resto) r.resto = std::string(**resto) + entrada.substr(hasta);
    desde = hasta;
  }
  r.completa = lector.Completa();
  // Input that ended too soon is no error: error stays empty and completa false.
  if (!r.completa) return r;
  const CabecerasSalientes& c = lector.cabeceras();
  // The number is read instead of the enumeration, so that codes Beast has no name for, such as
  // 299, can be compared.
  r.estado = c.result_int();
  r.razon = std::string(c.reason());
  for (const auto& campo : c) r.lineas.emplace_back(campo.name_string(), campo.value());
  return r;
}

// Each row is checked in full for every way of cutting it, so a fault that shows only at a certain
// boundary, as between CR and LF, is caught.
TEST(CabeceraCgi, Casos) {
  struct Caso {
    const char* nombre;
    std::string entrada;
    unsigned estado;
    std::string razon;
    Lineas lineas;
    std::string resto;
  };
  // Rows without a reason of their own expect Beast's standard text, such as "OK" or "Service
  // Unavailable".
  const Caso casos[] = {
      {"sin Status",
       "Content-type: text/html; charset=UTF-8\r\n\r\n<p>hola",
       200,
       "OK",
       {{"Content-type", "text/html; charset=UTF-8"}},
       "<p>hola"},
      {"Status con razón",
       "Status: 404 Not Found\r\nX-Powered-By: PHP\r\n\r\n",
       404,
       "Not Found",
       {{"X-Powered-By", "PHP"}},
       ""},
      {"Status sin razón", "status: 503\r\n\r\nx", 503, "Service Unavailable", {}, "x"},
      {"Status de código propio", "Status: 299 Mío\r\n\r\n", 299, "Mío", {}, ""},
      {"Location sin Status", "Location: /otra\r\n\r\n", 302, "Found", {{"Location", "/otra"}}, ""},
      {"Location con Status",
       "Location: /otra\r\nStatus: 301 Moved Permanently\r\n\r\n",
       301,
       "Moved Permanently",
       {{"Location", "/otra"}},
       ""},
      {"saltos LF",
       "A: 1\nB:2\n\nresto\r\n\r\n",
       200,
       "OK",
       {{"A", "1"}, {"B", "2"}},
       "resto\r\n\r\n"},
      {"saltos mezclados",
       "A: 1\r\nB: 2\n\r\ncuerpo",
       200,
       "OK",
       {{"A", "1"}, {"B", "2"}},
       "cuerpo"},
      {"cabecera vacía", "\r\ntodo cuerpo", 200, "OK", {}, "todo cuerpo"},
      {"espacios alrededor del valor",
       "X-A: \t dentro  de \t\r\nX-B:\r\n\r\n",
       200,
       "OK",
       {{"X-A", "dentro  de"}, {"X-B", ""}},
       ""},
      // Beast keeps fields of one name together, in their order: only that order means
      // anything to a client.
      {"varias Set-Cookie en orden",
       "Set-Cookie: a=1; path=/\r\nX-Otra: y\r\nSet-Cookie: b=2\r\nset-cookie: c=3\r\n\r\n",
       200,
       "OK",
       {{"Set-Cookie", "a=1; path=/"},
        {"Set-Cookie", "b=2"},
        {"set-cookie", "c=3"},
        {"X-Otra", "y"}},
       ""},
      {"dos puntos en el valor",
       "Link: <http://x/>; rel=a\r\n\r\n",
       200,
       "OK",
       {{"Link", "<http://x/>; rel=a"}},
       ""},
  };
  for (const Caso& c : casos) {
    // Starts with a single empty list of cuts, which means the whole input in one piece.
    std::vector<std::vector<std::size_t>> troceos{{}};
    std::vector<std::size_t> deUnoEnUno;
    // An input of n bytes is fed n + 1 times: whole, in two pieces at each of its n - 1 inner
    // points, and byte by byte. For the 16 bytes of the "status: 503" row that makes 17.
    for (std::size_t i = 1; i < c.entrada.size(); ++i) {
      deUnoEnUno.push_back(i);
      troceos.push_back({i});
    }
    troceos.push_back(deUnoEnUno);
    for (const auto& cortes : troceos) {
      const Leido r = leer(c.entrada, cortes);
      // ASSERT ends the test at the first refusal, since the comparisons below would mean nothing
      // without a complete head.
      ASSERT_EQ(r.error, "") << c.nombre;
      ASSERT_TRUE(r.completa) << c.nombre;
      EXPECT_EQ(r.estado, c.estado) << c.nombre;
      EXPECT_EQ(r.razon, c.razon) << c.nombre;
      EXPECT_EQ(r.lineas, c.lineas) << c.nombre;
      // The number of cuts tells the feedings apart: 0 is whole, 1 is two pieces, and more is byte
      // by byte.
      EXPECT_EQ(r.resto, c.resto) << c.nombre << ", " << cortes.size() << " cortes";
    }
  }
}

TEST(CabeceraCgi, Malformadas) {
  // Each head breaks one rule. The row with a NUL gives its length explicitly, because a string
  // built from a bare literal would stop at that character. "+20" has the width of a status, and
  // must fail either for its sign or for being below 100.
  const struct {
    const char* nombre;
    std::string entrada;
  } casos[] = {
      {"sin dos puntos", "Content-type text/html\r\n\r\n"},
      {"nombre vacío", ": x\r\n\r\n"},
      {"espacio en el nombre", "Content type: x\r\n\r\n"},
      {"línea continuada", "A: 1\r\n  sigue\r\n\r\n"},
      {"CR suelto en el valor", "A: 1\rSet-Cookie: x\r\n\r\n"},
      {"NUL en el valor", std::string("A: 1\0x\r\n\r\n", 11)},
      {"Status sin número", "Status: abc\r\n\r\n"},
      {"Status corto", "Status: 20\r\n\r\n"},
      {"Status de cuatro cifras", "Status: 2000 OK\r\n\r\n"},
      {"Status bajo 100", "Status: 099 x\r\n\r\n"},
      {"Status con signo", "Status: +20 x\r\n\r\n"},
      {"dos Status", "Status: 200 OK\r\nStatus: 404 No\r\n\r\n"},
  };
  for (const auto& c : casos) {
    // Only the presence of an error is checked, not its text.
    EXPECT_NE(leer(c.entrada, {}).error, "") << c.nombre;
    std::vector<std::size_t> deUnoEnUno;
    // Byte by byte the faulty line is judged only once its LF arrives, and the outcome must be the
    // same.
    for (std::size_t i = 1; i < c.entrada.size(); ++i) deUnoEnUno.push_back(i);
    EXPECT_NE(leer(c.entrada, deUnoEnUno).error, "") << c.nombre;
  }
}

// Covers both sides of the limit, then heads that never end, and last a head that merely stops.
TEST(CabeceraCgi, LimiteDeTamano) {
  // The limit counts the head with its blank line, not the body after it.
  const std::string justa = "A: " + std::string(100 - 3 - 4, 'x') + "\r\n\r\n";
  // 3 bytes of name and blank, 93 of value and 4 of line ends.
  ASSERT_EQ(justa.size(), 100u);
  // The body arrives in the same piece as the head, which shows that Dar counts line by line and
  // not by piece.
  EXPECT_TRUE(leer(justa + std::string(500, 'b'), {}, 100).completa);
  // One more x: the first line ends at 99 bytes, and the blank line would bring the count to 101.
  EXPECT_NE(leer("A: " + std::string(100 - 3 - 3, 'x') + "\r\n\r\n", {}, 100).error, "");
  // A head that never ends is refused at the limit, however it arrives.
  std::vector<std::size_t> cortes;
  // Cuts after every byte, so the refusal comes at byte 1001 of a line that has no end.
  for (std::size_t i = 1; i < 5000; ++i) cortes.push_back(i);
  EXPECT_NE(leer(std::string(5000, 'x'), cortes, 1000).error, "");
  // The first line takes 6 bytes; the 5000 left have no LF and are refused at once, before any of
  // them is stored.
  EXPECT_NE(leer("A: 1\r\n" + std::string(5000, 'x'), {}, 1000).error, "");
  // Without its blank line it is not whole.
  const Leido incompleta = leer("A: 1\r\nB: 2\r\n", {});
  // Both checks are needed: no error alone would not tell a head still waiting for bytes from a
  // finished one.
  EXPECT_EQ(incompleta.error, "");
  EXPECT_FALSE(incompleta.completa);
}

}  // namespace
}  // namespace bv
