#include "print_agent/ancho.h"

#include <gtest/gtest.h>

#include <vector>

namespace bv {
namespace {

TEST(Ancho, ReglaCompleta) {
  struct Caso {
    const char* nombre;
    std::vector<int> decimas;
    int ancho;
  };
  const Caso casos[] = {
      // The paper sizes decide when they meet exactly one class.
      {"Cualquiera", {800}, 80},
      {"XP-58", {800}, 80},
      {"Cualquiera", {580, 3000}, 58},
      {"Cualquiera", {500}, 58},
      {"Cualquiera", {650}, 58},
      {"Cualquiera", {700}, 80},
      {"Cualquiera", {850}, 80},
      {"Cualquiera", {580, 580, 600}, 58},
      // Sizes in both classes: the name decides.
      {"POS-80", {580, 800}, 80},
      {"Térmica 58mm", {580, 800}, 58},
      {"Sin número", {580, 800}, 0},
      // Sizes outside both ranges count for nothing: the name decides.
      {"Cualquiera", {499, 651, 699, 851}, 0},
      {"POS-80C", {499}, 80},
      {"POS-80C", {}, 80},
      {"XP-58IIH", {}, 58},
      {"POS58 80mm", {}, 58},
      {"Impresora 580", {}, 0},
      {"TM-T88V", {}, 0},
      {"80MM Printer", {}, 80},
      {"80", {}, 80},
      {"x58mm1", {}, 58},
      {"1580 58", {}, 58},
      {"5880", {}, 0},
      {"", {}, 0},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(anchoDeImpresora(c.nombre, c.decimas), c.ancho)
        << "\"" << c.nombre << "\" con " << c.decimas.size() << " tamaños";
  }
}

TEST(Ancho, LasTresPiezas) {
  EXPECT_EQ(AnchoPorDecimasMm(500), 58);
  EXPECT_EQ(AnchoPorDecimasMm(651), 0);
  const std::vector<int> ambos{580, 800};
  EXPECT_EQ(anchoDePapeles(ambos), 0);
  EXPECT_EQ(AnchoPorNombre("Epson 80mm"), 80);
}

}  // namespace
}  // namespace bv
