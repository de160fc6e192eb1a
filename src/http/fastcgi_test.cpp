// FastCGI records: the exact bytes written, and the reader fed the same answer whole, a byte
// at a time and in random pieces, with the malformed inputs it must refuse.
#include "http/fastcgi.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace bv::fastcgi {
namespace {

using namespace std::string_literals;

std::string registro(Tipo tipo, std::uint16_t id, const std::string& contenido) {
  std::string s;
  EXPECT_TRUE(anadirRegistro(s, tipo, id, contenido));
  return s;
}

TEST(FastcgiEscritura, RegistrosPequenos) {
  struct Caso {
    const char* nombre;
    std::string escrito;
    std::string esperado;
  };
  std::string inicio, inicioMantener, finParams, finEntrada, par, parLargo;
  anadirInicio(inicio, 1, false);
  anadirInicio(inicioMantener, 0x1234, true);
  anadirFinDeFlujo(finParams, Tipo::Parametros, 1);
  anadirFinDeFlujo(finEntrada, Tipo::Entrada, 2);
  ASSERT_TRUE(anadirPar(par, "A", "bc"));
  ASSERT_TRUE(anadirPar(parLargo, std::string(127, 'n'), std::string(128, 'v')));
  const Caso casos[] = {
      {"inicio", inicio,
       "\x01\x01\x00\x01\x00\x08\x00\x00"
       "\x00\x01\x00\x00\x00\x00\x00\x00"s},
      {"inicio que mantiene", inicioMantener,
       "\x01\x01\x12\x34\x00\x08\x00\x00"
       "\x00\x01\x01\x00\x00\x00\x00\x00"s},
      {"fin de parámetros", finParams, "\x01\x04\x00\x01\x00\x00\x00\x00"s},
      {"fin de entrada", finEntrada, "\x01\x05\x00\x02\x00\x00\x00\x00"s},
      {"relleno hasta 8", registro(Tipo::Entrada, 1, "hola!"),
       "\x01\x05\x00\x01\x00\x05\x03\x00hola!\x00\x00\x00"s},
      {"sin relleno en múltiplos de 8", registro(Tipo::Salida, 258, "12345678"),
       "\x01\x06\x01\x02\x00\x08\x00\x00"
       "12345678"s},
      {"par corto", par,
       "\x01\x02"
       "Abc"s},
      // 127 fits in one byte, 128 takes four with the top bit set.
      {"par con un valor de 128", parLargo,
       "\x7f\x80\x00\x00\x80"s + std::string(127, 'n') + std::string(128, 'v')},
  };
  for (const Caso& c : casos) EXPECT_EQ(c.escrito, c.esperado) << c.nombre;
}

// The bytes of 0x012345 differ, so a swapped order would show. The name takes 4 length bytes and
// the empty value 1, hence 5. At over 74000 bytes the pair is more than a record holds: anadirPar
// limits lengths, not record size.
TEST(FastcgiEscritura, LargosDeCuatroBytes) {
  std::string s;
  ASSERT_TRUE(anadirPar(s, std::string(0x012345, 'n'), ""));
  EXPECT_EQ(s.substr(0, 5), "\x80\x01\x23\x45\x00"s);
  EXPECT_EQ(s.size(), 5u + 0x012345);
}

TEST(FastcgiEscritura, FlujoLargoEnVariosRegistros) {
  const std::string datos(65535 * 2 + 10, 'x');
  std::string s;
  anadirFlujo(s, Tipo::Entrada, 7, datos);
  // Two full records (65535 + 1 byte of padding each) and one of 10 (+ 6).
  ASSERT_EQ(s.size(), 2 * (8 + 65536) + 8 + 16);
  EXPECT_EQ(s.substr(0, 8), "\x01\x05\x00\x07\xff\xff\x01\x00"s);
  EXPECT_EQ(s.substr(8 + 65536, 8), "\x01\x05\x00\x07\xff\xff\x01\x00"s);
  EXPECT_EQ(s.substr(2 * (8 + 65536), 8), "\x01\x05\x00\x07\x00\x0a\x06\x00"s);
  std::string vacio;
  anadirFlujo(vacio, Tipo::Entrada, 7, "");
  EXPECT_TRUE(vacio.empty()) << "empty data would end the stream";

  std::string demasiado;
  // 65536 is the first size that 16 bits cannot hold, and the refusal must leave the string
  // untouched.
  EXPECT_FALSE(anadirRegistro(demasiado, Tipo::Salida, 1, std::string(65536, 'x')));
  EXPECT_TRUE(demasiado.empty());
}

// The PARAMS stream read back the way php-cgi reads it: each record on its own.
ParesCgi leerParametros(std::string_view s, std::uint16_t id, bool& terminado) {
  ParesCgi pares;
  terminado = false;
  // Takes whole records off the front until an empty one. Padding goes with its record, so c holds
  // pairs and nothing else.
  while (s.size() >= 8) {
    EXPECT_EQ(s[1], static_cast<char>(Tipo::Parametros));
    EXPECT_EQ(((s[2] & 0xff) << 8) | (s[3] & 0xff), id);
    const std::size_t n = ((s[4] & 0xff) << 8) | (s[5] & 0xff);
    const std::size_t relleno = s[6] & 0xff;
    std::string_view c = s.substr(8, n);
    s.remove_prefix(8 + n + relleno);
    if (n == 0) {
      terminado = true;
      break;
    }
    // Reads one length from the front of c and removes it, so the two calls below must stay in
    // this order: name, then value. The masks undo the sign extension of a char of 0x80 or more.
    const auto largo = [&c]() -> std::size_t {
      if ((c[0] & 0x80) == 0) {
        const std::size_t l = c[0] & 0xff;
        c.remove_prefix(1);
        return l;
      }
      const std::size_t l =
          ((c[0] & 0x7f) << 24) | ((c[1] & 0xff) << 16) | ((c[2] & 0xff) << 8) | (c[3] & 0xff);
      c.remove_prefix(4);
      return l;
    };
    while (!c.empty()) {
      const std::size_t ln = largo();
      const std::size_t lv = largo();
      // Lengths that point past the record mean its pair goes on elsewhere. Returning here keeps
      // remove_prefix within c and leaves terminado false.
      if (c.size() < ln + lv) {
        ADD_FAILURE() << "a pair split across records";
        return pares;
      }
      pares.emplace_back(std::string(c.substr(0, ln)), std::string(c.substr(ln, lv)));
      c.remove_prefix(ln + lv);
    }
  }
  EXPECT_TRUE(s.empty());
  return pares;
}

// HTTP_X_0 takes 1 + 4 + 8 + 3000 = 3013 bytes. The first 21 pairs come to 63494, and the next, of
// 3035, would pass 65535, so it opens a second record: the stream does have a boundary where a
// pair could be split.
TEST(FastcgiEscritura, ParametrosSinParesPartidos) {
  ParesCgi pares;
  for (int i = 0; i < 40; ++i) {
    pares.emplace_back("HTTP_X_" + std::to_string(i), std::string(3000 + i, 'a' + i % 26));
  }
  pares.emplace_back("ENORME", std::string(70000, 'z'));  // cannot fit one record: left out
  pares.emplace_back("ULTIMO", "");
  std::string s;
  anadirParametros(s, 3, pares);
  bool terminado = false;
  const ParesCgi leidos = leerParametros(s, 3, terminado);
  EXPECT_TRUE(terminado);
  ParesCgi esperados = pares;
  // Second from the end is ENORME. ULTIMO stays, and shows that leaving a pair out does not stop
  // the ones after it.
  esperados.erase(esperados.end() - 2);
  EXPECT_EQ(leidos, esperados);

  std::string solo;
  anadirParametros(solo, 1, {});
  // No pairs still means an end record, which tells the responder that the parameters are
  // complete.
  EXPECT_EQ(solo, "\x01\x04\x00\x01\x00\x00\x00\x00"s);
}

// What a reader handed out, and how it ended.
struct Visto {
  std::string salida;
  std::string errores;
  bool terminado = false;
  FinPeticion fin;
  std::string error;
};

// Feeds one reader with the bytes split at the offsets in cortes, which must ascend; n cuts make n
// + 1 calls. On an error it returns at once, with what had been handed out until then and
// terminado false.
Visto leer(std::uint16_t id, std::string_view bytes, const std::vector<std::size_t>& cortes) {
  Visto v;
  Lector lector(id);
  const Receptor r{[&v](std::string_view t) -> Hecho {
                     v.salida.append(t);
                     return {};
                   },
                   [&v](std::string_view t) -> Hecho {
                     v.errores.append(t);
                     return {};
                   }};
  std::size_t desde = 0;
  for (std::size_t i = 0; i <= cortes.size(); ++i) {
    const std::size_t hasta = i < cortes.size() ? cortes[i] : bytes.size();
    if (Hecho h = lector.Dar(bytes.substr(desde, hasta - desde), r); !h) {
      v.error = h.error().Mensaje();
      return v;
    }
    desde = hasta;
  }
  v.terminado = lector.Terminado();
  if (v.terminado) v.fin = lector.fin();
  return v;
}

std::string finPeticion(std::uint16_t id, std::uint32_t app, std::uint8_t protocolo,
                        std::size_t largo = 8) {
  std::string c(largo, '\0');
  // Bodies too short for the fields stay all zero. With a largo other than 8 the record is well
  // framed but malformed as an END_REQUEST.
  if (largo >= 5) {
    c[0] = static_cast<char>(app >> 24);
    c[1] = static_cast<char>(app >> 16);
    c[2] = static_cast<char>(app >> 8);
    c[3] = static_cast<char>(app);
    c[4] = static_cast<char>(protocolo);
  }
  return registro(Tipo::FinPeticion, id, c);
}

// An answer as php-cgi could send it, with records the reader must skip between its own.
std::string respuestaMezclada() {
  std::string s;
  s += registro(Tipo::Valores, 0,
                "\x0e\x01"
                "FCGI_MAX_CONNS1"s);
  anadirFlujo(s, Tipo::Salida, 1, "Content-type: text/html\r\n\r\n");
  s += registro(Tipo::Salida, 2, "otra petición");
  anadirFlujo(s, Tipo::Errores, 1, "PHP Warning: x");
  s += registro(Tipo::Desconocido, 1, "\x63\0\0\0\0\0\0\0"s);
  // Larger than a record, so it arrives as 65535 and 4465 bytes that have to join up.
  anadirFlujo(s, Tipo::Salida, 1, std::string(70000, 'b'));
  // Placed before the real end: a reader that ignored ids would finish here, with status 9.
  s += finPeticion(2, 9, 0);
  anadirFinDeFlujo(s, Tipo::Salida, 1);
  anadirFinDeFlujo(s, Tipo::Errores, 1);
  s += finPeticion(1, 0x01020304, 3);
  return s;
}

// Feeds the same bytes whole, one at a time and in 50 random splits, and expects the same outcome.
// A cut may fall inside a header, content, padding or the END_REQUEST body, and the reader has to
// resume there.
TEST(FastcgiLectura, IgualEnCualquierTroceo) {
  const std::string s = respuestaMezclada();
  const std::string salida = "Content-type: text/html\r\n\r\n" + std::string(70000, 'b');
  std::vector<std::vector<std::size_t>> troceos{{}};
  std::vector<std::size_t> deUnoEnUno;
  for (std::size_t i = 1; i < s.size(); ++i) deUnoEnUno.push_back(i);
  troceos.push_back(deUnoEnUno);
  std::mt19937 azar(38);
  for (int k = 0; k < 50; ++k) {
    std::vector<std::size_t> cortes;
    // Steps of up to 13 often break the 8-byte headers; steps of up to 5000 can put several short
    // records in one call.
    std::uniform_int_distribution<std::size_t> paso(1, k % 2 == 0 ? 13 : 5000);
    for (std::size_t i = paso(azar); i < s.size(); i += paso(azar)) cortes.push_back(i);
    troceos.push_back(cortes);
  }
  for (const auto& cortes : troceos) {
    const Visto v = leer(1, s, cortes);
    ASSERT_EQ(v.error, "") << cortes.size() << " cortes";
    EXPECT_TRUE(v.terminado);
    EXPECT_EQ(v.salida, salida);
    EXPECT_EQ(v.errores, "PHP Warning: x");
    EXPECT_EQ(v.fin.estadoAplicacion, 0x01020304u);
    EXPECT_EQ(v.fin.estadoProtocolo, EstadoProtocolo::RolDesconocido);
  }
}

TEST(FastcgiLectura, SinTerminarHastaElFin) {
  const std::string s = respuestaMezclada();
  // The missing byte is the last of the END_REQUEST body. An answer cut short is not an error to
  // the reader; Terminado() staying false is how a caller learns of it.
  const Visto v = leer(1, std::string_view(s).substr(0, s.size() - 1), {});
  EXPECT_EQ(v.error, "");
  EXPECT_FALSE(v.terminado);
  // Another request's end is not ours.
  EXPECT_FALSE(leer(1, finPeticion(2, 0, 0), {}).terminado);
}

TEST(FastcgiLectura, EntradasMalformadas) {
  std::string versionMala = registro(Tipo::Salida, 1, "x");
  versionMala[0] = 2;
  std::string versionMalaAjena = registro(Tipo::Salida, 9, "x");
  versionMalaAjena[0] = 0;
  const struct {
    const char* nombre;
    std::string bytes;
  } casos[] = {
      {"otra versión", registro(Tipo::Salida, 1, "ok") + versionMala},
      {"otra versión en otra petición", versionMalaAjena},
      {"fin corto", finPeticion(1, 0, 0, 7)},
      {"fin largo", finPeticion(1, 0, 0, 16)},
      {"datos tras el fin", finPeticion(1, 0, 0) + registro(Tipo::Salida, 1, "tarde")},
      {"un byte tras el fin", finPeticion(1, 0, 0) + "\x01"s},
  };
  // The second set of cuts falls after one header byte, one and two bytes into the content, and
  // one byte past a 16-byte record. The 16-byte rows fail at their header, before reading resumes
  // from offset 17, where substr would throw.
  for (const auto& c : casos) {
    for (const std::vector<std::size_t>& cortes :
         {std::vector<std::size_t>{}, std::vector<std::size_t>{1, 9, 10, 17}}) {
      const Visto v = leer(1, c.bytes, cortes);
      EXPECT_NE(v.error, "") << c.nombre;
    }
  }
  // Another request's malformed end is skipped like the rest of its records.
  const Visto ajeno = leer(1, finPeticion(2, 0, 0, 3) + finPeticion(1, 5, 0), {});
  EXPECT_EQ(ajeno.error, "");
  EXPECT_TRUE(ajeno.terminado);
  EXPECT_EQ(ajeno.fin.estadoAplicacion, 5u);
}

// Both records go in with one call, yet the callback runs once: its error ends Dar at the first
// slice and breaks the reader. The END_REQUEST given later is valid and still refused. The errores
// callback can stay empty because the reader tests it before calling.
TEST(FastcgiLectura, ElErrorDelReceptorPara) {
  Lector lector(1);
  int llamadas = 0;
  const Receptor r{[&](std::string_view) -> Hecho {
                     ++llamadas;
                     return Error("el cliente se fue");
                   },
                   {}};
  std::string s;
  anadirFlujo(s, Tipo::Salida, 1, "uno");
  anadirFlujo(s, Tipo::Salida, 1, "dos");
  const Hecho h = lector.Dar(s, r);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().Mensaje(), "el cliente se fue");
  EXPECT_EQ(llamadas, 1);
  EXPECT_FALSE(lector.Dar(finPeticion(1, 0, 0), r)) << "a broken reader takes nothing more";
  EXPECT_EQ(llamadas, 1);
}

}  // namespace
}  // namespace bv::fastcgi
