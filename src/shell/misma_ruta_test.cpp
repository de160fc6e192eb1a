/*
 * Runs mismaRuta over a table of pairs, one rule per row: case folding with accents, dot segments,
 * a trailing slash, a relative path, and two pairs that must differ.
 */
#include "shell/misma_ruta.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace bv {
namespace {

TEST(MismaRuta, FormasAbsolutasSinMayusculas) {
  // The relative row is resolved against this same folder.
  const std::string aqui = std::filesystem::current_path().string();
  struct Caso {
    std::string a, b;
    bool misma;
  };
  const Caso casos[] = {
      {"/datos/Brevanto/Brevanto TPV", "/DATOS/brevanto/brevanto tpv", true},
      {"/datos/Brevanto/./x/../Brevanto TPV", "/datos/Brevanto/Brevanto TPV", true},
      {"/datos/Peluquería/x", "/datos/PELUQUERÍA/X", true},
      {"/datos/x/", "/datos/x", true},
      {"programa", aqui + "/programa", true},
      {"/datos/x", "/datos/y", false},
      {"/datos/x", "/datos/x/y", false},
  };
  for (const auto& c : casos) EXPECT_EQ(mismaRuta(c.a, c.b), c.misma) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace bv
