/*
 * Checks the request helpers on requests built in memory, with no socket involved. One helper
 * builds each request, and the tests pass it straight to the function under test. They cover
 * decoding of path and query, the choice of form decoder by Content-Type, and the headers and
 * bodies of the simple answers.
 */
#include "http/peticiones.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

PeticionEntrante pedir(http::verb v, std::string objetivo, std::string tipo = "",
                       std::string cuerpo = "") {
  // The 11 is Beast's notation for HTTP/1.1.
  PeticionEntrante p{v, objetivo, 11};
  // With an empty type the header stays absent rather than present and blank.
  if (!tipo.empty()) p.set(http::field::content_type, tipo);
  p.body() = std::move(cuerpo);
  return p;
}

TEST(Peticiones, RutaYConsulta) {
  struct Caso {
    const char* objetivo;
    const char* ruta;
  };
  // Besides plain paths, these cover an escaped letter, a "+" kept beside a decoded space, an
  // absolute-form target, and a truncated and a non-hexadecimal escape, both of which give an
  // empty path.
  for (const Caso c : {Caso{"/directo?x=1", "/directo"}, Caso{"/%64irecto", "/directo"},
                       Caso{"/a+b%20c", "/a+b c"}, Caso{"http://127.0.0.1:9180/abrir?x", "/abrir"},
                       Caso{"/roto%2", ""}, Caso{"/roto%zz", ""}}) {
    EXPECT_EQ(rutaDe(pedir(http::verb::get, c.objetivo)), c.ruta) << c.objetivo;
  }
  // With a repeated key the first value wins.
  EXPECT_EQ(valor(consultaDe(pedir(http::verb::get, "/?abrir=1&abrir=2")), "abrir"), "1");
  EXPECT_EQ(valor(consultaDe(pedir(http::verb::get, "/")), "abrir"), "");
}

TEST(Peticiones, FormularioSegunElTipo) {
  // The charset parameter must not hide the media type, and %3A must come back as ":".
  EXPECT_EQ(valor(formularioDe(pedir(http::verb::post, "/",
                                     "application/x-www-form-urlencoded; charset=UTF-8",
                                     "csrf=a%2Bb&codigo=BV1%3Ax")),
                  "codigo"),
            "BV1:x");
  const auto m = formularioDe(
      pedir(http::verb::post, "/", "multipart/form-data; boundary=B",
            "--B\r\nContent-Disposition: form-data; name=\"csrf\"\r\n\r\nzz\r\n--B--"));
  EXPECT_EQ(valor(m, "csrf"), "zz");
  // The body would parse as a form, but its type is neither of the two accepted, so no fields
  // result.
  EXPECT_TRUE(formularioDe(pedir(http::verb::post, "/", "text/plain", "csrf=a")).empty());
}

TEST(Peticiones, Respuestas) {
  const auto p = pedir(http::verb::get, "/");
  const auto t = textoPlano(p, http::status::forbidden, "Prohibido");
  EXPECT_EQ(t.result_int(), 403u);
  EXPECT_EQ(t.body(), "Prohibido\n");
  EXPECT_EQ(t[http::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(t["X-Content-Type-Options"], "nosniff");
  const auto r = redirigir(p, http::status::see_other, "/?abrir=1");
  EXPECT_EQ(r.result_int(), 303u);
  EXPECT_EQ(r[http::field::location], "/?abrir=1");
  EXPECT_TRUE(igualesEnTiempoConstante("abc", "abc"));
  EXPECT_FALSE(igualesEnTiempoConstante("abc", "abd"));
  // Here one text is a prefix of the other, so the length alone decides.
  EXPECT_FALSE(igualesEnTiempoConstante("abc", "abcd"));
  EXPECT_FALSE(igualesEnTiempoConstante("", "a"));
}

}  // namespace
}  // namespace bv
