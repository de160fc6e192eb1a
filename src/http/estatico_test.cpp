/*
 * Checks the static-file decisions through the public header, mostly with tables of inputs and
 * expected results run by one loop. Failed rows print their input, so the case can be told from
 * the message. Many dates turn around 784111777, the second written as Sun, 06 Nov 1994 08:49:37
 * GMT, which serves for writing, reading, 304 answers and If-Range.
 */
#include "http/estatico.h"

#include <gtest/gtest.h>

#include <string>

namespace bv {
namespace {

TEST(Estatico, TipoPorExtensionYPorContenido) {
  struct Caso {
    std::string nombre;
    // A std::string rather than a const char*, so rows can hold zero bytes; those rows pass an
    // explicit length.
    std::string bytes;
    std::string tipo;
  };
  const Caso casos[] = {
      {"Dinamic/Assets/css/app.css", "", "text/css; charset=utf-8"},
      {"x/APP.JS", "", "text/javascript; charset=utf-8"},
      {"mod.mjs", "", "text/javascript; charset=utf-8"},
      {"a.js.map", "", "application/json"},
      {"f.woff2", "", "font/woff2"},
      {"i.svg", "", "image/svg+xml"},
      {"m.wasm", "", "application/wasm"},
      {"ico.ICO", "", "image/x-icon"},
      // The extension wins over what the bytes look like.
      {"datos.json", "<html>", "application/json"},
      // Without a known extension the first bytes decide.
      {"sin_extension", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image/png"},
      {"a.desconocida", "%PDF-1.7\n", "application/pdf"},
      {"b", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"c", "  \n<!DOCTYPE html><p>", "text/html; charset=utf-8"},
      {"d", "<p>hola</p>", "text/html; charset=utf-8"},
      {"e", "<pre>", "text/plain; charset=utf-8"},  // not a tag that marks HTML
      {"f", "<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"g", "hola, ¿qué tal?\r\n", "text/plain; charset=utf-8"},
      {"h", std::string("ab\0cd", 5), "application/octet-stream"},
      {"vacio", "", "text/plain; charset=utf-8"},
      {"carpeta.css/nombre", "\x01", "application/octet-stream"},  // the dot is in a folder name
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(tipoDeContenido(c.nombre, c.bytes), c.tipo) << c.nombre;
  }
}

TEST(Estatico, FechasEnLasTresFormas) {
  EXPECT_EQ(fechaHttp(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(fechaHttp(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(fechaHttp(1771286400), "Tue, 17 Feb 2026 00:00:00 GMT");
  // A leap day in a century year, which exists because 2000 is divisible by 400. It is also the
  // last day of a 400-year era in the conversion.
  EXPECT_EQ(fechaHttp(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  for (const char* t : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                        "Sun Nov  6 08:49:37 1994"}) {
    EXPECT_EQ(leerFechaHttp(t), std::optional<std::time_t>(784111777)) << t;
  }
  // Every date we write reads back to the same second.
  for (std::time_t t :
       {std::time_t{0}, std::time_t{951782400}, std::time_t{1797638399}, std::time_t{4102444800}}) {
    EXPECT_EQ(leerFechaHttp(fechaHttp(t)), std::optional<std::time_t>(t));
  }
  // Most rows spoil one thing in a readable date: the zone, the day of the month, the hour, the
  // two-digit day, the end of the text, or asctime's padding space.
  for (const char* t :
       {"", "ayer", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 31 Feb 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 25:49:37 GMT", "Sun, 6 Nov 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 GMT x", "Sun Nov 6 08:49:37 1994"}) {
    EXPECT_FALSE(leerFechaHttp(t).has_value()) << t;
  }
}

TEST(Estatico, SinCambiosDesde) {
  const std::time_t modificado = 784111777;
  // Later than the fixed dates below, so the rule on future dates comes into play only in the last
  // check.
  const std::time_t ahora = 1800000000;
  EXPECT_TRUE(sinCambiosDesde("Sun, 06 Nov 1994 08:49:37 GMT", modificado, ahora));
  EXPECT_TRUE(sinCambiosDesde("Mon, 07 Nov 1994 08:49:37 GMT", modificado, ahora));
  // One second before the change is enough for the file to be sent again.
  EXPECT_FALSE(sinCambiosDesde("Sun, 06 Nov 1994 08:49:36 GMT", modificado, ahora));
  EXPECT_FALSE(sinCambiosDesde("no es una fecha", modificado, ahora));
  // A date in the server's future is not a valid validator: the file is sent.
  EXPECT_FALSE(sinCambiosDesde(fechaHttp(ahora + 3600), modificado, ahora));
}

TEST(Estatico, Rangos) {
  using T = Rango::Tipo;
  const std::string lm = "Sun, 06 Nov 1994 08:49:37 GMT";
  struct Caso {
    std::string range;
    std::string ifRange;
    std::uint64_t tamano;
    T tipo;
    std::uint64_t desde, longitud;
  };
  // The two huge starts fall on either side of the 64-bit limit: 18446744073709551615 is 2^64 - 1,
  // so it can be read and lies past the end, while the larger number cannot be held and the header
  // is ignored. "9-3" is ignored too, but "100-" on 100 bytes is unsatisfiable.
  const Caso casos[] = {
      {"", "", 100, T::Entero, 0, 0},
      {"bytes=0-9", "", 100, T::Parte, 0, 10},
      {"bytes=90-", "", 100, T::Parte, 90, 10},
      {"bytes=90-500", "", 100, T::Parte, 90, 10},
      {"bytes=-10", "", 100, T::Parte, 90, 10},
      {"bytes=-500", "", 100, T::Parte, 0, 100},
      {"Bytes= 5 - 5 ", "", 100, T::Parte, 5, 1},
      {"bytes=100-", "", 100, T::Insatisfacible, 0, 0},
      {"bytes=-0", "", 100, T::Insatisfacible, 0, 0},
      {"bytes=0-", "", 0, T::Insatisfacible, 0, 0},
      {"bytes=9-3", "", 100, T::Entero, 0, 0},
      {"bytes=0-1,5-6", "", 100, T::Entero, 0, 0},
      {"items=0-9", "", 100, T::Entero, 0, 0},
      {"bytes=a-b", "", 100, T::Entero, 0, 0},
      {"bytes=99999999999999999999-", "", 100, T::Entero, 0, 0},
      {"bytes=18446744073709551615-", "", 100, T::Insatisfacible, 0, 0},
      {"bytes=0-9", lm, 100, T::Parte, 0, 10},
      {"bytes=0-9", "Mon, 07 Nov 1994 08:49:37 GMT", 100, T::Entero, 0, 0},
      {"bytes=0-9", "\"etiqueta\"", 100, T::Entero, 0, 0},
  };
  for (const Caso& c : casos) {
    const Rango r = rangoPedido(c.range, c.ifRange, lm, c.tamano);
    EXPECT_EQ(r.tipo, c.tipo) << c.range << " / " << c.ifRange;
    // Positions have a meaning for Parte alone, so the other rows leave them at 0, unchecked.
    if (c.tipo == T::Parte) {
      EXPECT_EQ(r.desde, c.desde) << c.range;
      EXPECT_EQ(r.longitud, c.longitud) << c.range;
    }
  }
}

}  // namespace
}  // namespace bv
