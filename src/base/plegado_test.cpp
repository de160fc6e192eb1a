#include "base/plegado.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Plegado, IgualesSinMayusculas) {
  struct Caso {
    const char* a;
    const char* b;
    bool iguales;
  };
  const Caso casos[] = {
      {"C:/Users/Ana/AppData", "c:/users/ana/appdata", true},
      {"ÁLVARO", "álvaro", true},
      {"\u212A", "k", true},         // Kelvin sign folds to k
      {"Straße", "STRASSE", false},  // full folding (ß -> ss) is not simple folding
      {"abc", "abcd", false},
      {"", "", true},
      {"ΣΑΣ", "σας", true},  // final sigma folds like sigma
  };
  for (const auto& c : casos)
    EXPECT_EQ(igualesSinMayusculas(c.a, c.b), c.iguales) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace bv
