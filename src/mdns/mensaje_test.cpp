/*
 * Checks the message code in three ways: a round trip through writer and reader, a hand-built
 * datagram with compressed names, and a table of malformed datagrams that must each give an error.
 * The hand-built ones start with the 12-byte header from cabecera, so offset 12 is the first byte
 * after it and the pointers in the tests count from there.
 */
#include "mdns/mensaje.h"

#include <gtest/gtest.h>

namespace bv::mdns {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Counts go into the low byte only, so they must stay below 256. The flags 0x8400 mark an
// authoritative response.
Bytes cabecera(std::uint16_t preguntas, std::uint16_t respuestas = 0) {
  return {0x12, 0x34,
          0x84, 0x00,
          0,    static_cast<std::uint8_t>(preguntas),
          0,    static_cast<std::uint8_t>(respuestas),
          0,    0,
          0,    0};
}

Bytes unir(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MensajeMdns, LoEscritoSeLeeIgual) {
  Mensaje m;
  m.id = 7;
  m.banderas = kBanderaRespuesta | kBanderaAutoridad;
  m.preguntas.push_back({nombre("tpv.local"), kA, kClaseIN, true});
  // SRV data built by hand: priority 0, weight 0, port 0x1f90 (8080), then the target name
  // uncompressed, as the reader stores it.
  m.respuestas.push_back({nombre("Brevanto TPV._http._tcp.local"), kSRV, kClaseIN, true, 120,
                          unir({0, 0, 0, 0, 0x1f, 0x90}, codificar(nombre("tpv.local")))});
  m.adicionales.push_back({nombre("tpv.local"), kA, kClaseIN, true, 120, {10, 0, 0, 1}});
  const auto l = leerMensaje(escribirMensaje(m));
  ASSERT_TRUE(l) << l.error().Mensaje();
  EXPECT_EQ(l->id, 7);
  EXPECT_TRUE(l->esRespuesta());
  ASSERT_EQ(l->preguntas.size(), 1u);
  EXPECT_TRUE(l->preguntas[0].unicast);
  EXPECT_EQ(l->preguntas[0].clase, kClaseIN);
  ASSERT_EQ(l->respuestas.size(), 1u);
  EXPECT_EQ(texto(l->respuestas[0].nombre), "Brevanto TPV._http._tcp.local");
  EXPECT_TRUE(l->respuestas[0].vaciarCache);
  EXPECT_EQ(l->respuestas[0].datos, m.respuestas[0].datos);
  ASSERT_EQ(l->adicionales.size(), 1u);
  EXPECT_EQ(l->adicionales[0].datos, (Bytes{10, 0, 0, 1}));
}

TEST(MensajeMdns, LosNombresComprimidosSeExpanden) {
  // Question "tpv.local" at offset 12, then a PTR record whose name and data point back
  // into it, as other responders compress.
  Bytes d = cabecera(1, 1);
  // The label "tpv" takes offsets 12 to 15, so "local" starts at 16.
  d = unir(d, {3, 't', 'p', 'v', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 1, 0, 1});
  // The record's name is a pointer to 16, "local". Its four data bytes are the label "x" and a
  // pointer to 12, which expand to "x.tpv.local".
  d = unir(d, {0xC0, 16, 0, 12, 0, 1, 0, 0, 0, 10, 0, 4, 1, 'x', 0xC0, 12});
  const auto l = leerMensaje(d);
  ASSERT_TRUE(l) << l.error().Mensaje();
  EXPECT_EQ(texto(l->respuestas[0].nombre), "local");
  EXPECT_EQ(l->respuestas[0].datos, codificar(nombre("x.tpv.local")));
  EXPECT_TRUE(mismoNombre(nombre("TPV.Local"), nombre("tpv.local")));
  EXPECT_FALSE(mismoNombre(nombre("tpv-2.local"), nombre("tpv.local")));
}

TEST(MensajeMdns, RechazaLoMalFormadoSinBuclesNiLecturasFuera) {
  // All zeros would read as a header with no entries followed by ignored bytes, so only the size
  // limit can refuse it.
  Bytes largo(9001, 0);
  Bytes nombreLargo = cabecera(1);
  // Five 63-byte labels, each valid alone: the total passes 255 at the fourth.
  for (int i = 0; i < 5; ++i) {
    nombreLargo.push_back(63);
    nombreLargo.insert(nombreLargo.end(), 63, 'a');
  }
  nombreLargo = unir(nombreLargo, {0, 0, 1, 0, 1});
  // Each case is built to break one rule. The looping name returns to its own start at 12, the SRV
  // has its six fixed bytes but no target, and the PTR's root name ends one byte into three bytes
  // of data.
  const struct {
    const char* caso;
    Bytes datos;
  } casos[] = {
      {"cabecera corta", {0, 1, 0}},
      {"más preguntas de las que caben", unir(cabecera(200), {0, 0, 1, 0, 1})},
      {"puntero a sí mismo", unir(cabecera(1), {0xC0, 12, 0, 1, 0, 1})},
      {"puntero hacia delante", unir(cabecera(1), {0xC0, 14, 0, 0, 0, 1, 0, 1})},
      {"dos punteros en bucle", unir(cabecera(1), {1, 'a', 0xC0, 12, 0, 1, 0, 1})},
      {"puntero cortado", unir(cabecera(1), {0xC0})},
      {"etiqueta de tipo extendido", unir(cabecera(1), {0x41, 'a', 0, 0, 1, 0, 1})},
      {"etiqueta que sale del datagrama", unir(cabecera(1), {20, 'a', 'b'})},
      {"nombre de más de 255 bytes", nombreLargo},
      {"datos del registro cortados",
       unir(cabecera(0, 1), {0, 0, 1, 0, 1, 0, 0, 0, 10, 0, 4, 10, 0})},
      {"SRV sin nombre",
       unir(cabecera(0, 1), {0, 0, 33, 0, 1, 0, 0, 0, 10, 0, 6, 0, 0, 0, 0, 0, 80})},
      {"PTR con bytes de más", unir(cabecera(0, 1), {0, 0, 12, 0, 1, 0, 0, 0, 10, 0, 3, 0, 9, 9})},
      {"datagrama de más de 9000 bytes", largo},
  };
  for (const auto& c : casos) {
    const auto l = leerMensaje(c.datos);
    EXPECT_FALSE(l) << c.caso;
    // EXPECT_FALSE does not stop the test, so the error is read only when there is one.
    if (!l) {
      EXPECT_NE(l.error().Mensaje().find("mensaje DNS no válido"), std::string::npos) << c.caso;
    }
  }
}

}  // namespace
}  // namespace bv::mdns
