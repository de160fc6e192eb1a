/*
 * Checks how environment entries are merged, and that a JSON environment is taken whole or not at
 * all.
 */
#include "local_pos/scripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace bv {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

TEST(Entorno, LaUltimaEntradaGana_enSuSitio) {
  // The name ends at the first '=', so "B=4=5" is B with the value "4=5", and "C=" stays as an
  // entry with an empty value.
  EXPECT_THAT(combinarEntorno({"A=1", "B=2", "A=3", "C=", "B=4=5"}, false),
              ElementsAre("A=3", "B=4=5", "C="));
  // Letter case: distinct names here, one name on Windows.
  EXPECT_THAT(combinarEntorno({"Path=a", "PATH=b"}, false), ElementsAre("Path=a", "PATH=b"));
  // Only the comparison ignores case: the surviving entry keeps its own spelling.
  EXPECT_THAT(combinarEntorno({"Path=a", "PATH=b"}, true), ElementsAre("PATH=b"));
  // Windows' per-drive folders keep their own names.
  EXPECT_THAT(combinarEntorno({"=C:=C:\\x", "=D:=D:\\", "=C:=C:\\y"}, true),
              ElementsAre("=C:=C:\\y", "=D:=D:\\"));
}

TEST(Entorno, ArchivoDeEntornoSoloSiTodoSonTextos) {
  EXPECT_THAT(entradasDeEntornoJson(R"({"VF_SIM": "1", "BV_NUBE": "http://x"})"),
              UnorderedElementsAre("VF_SIM=1", "BV_NUBE=http://x"));
  for (const char* malo :
       {R"({"VF_SIM": "1", "N": 2})", R"(["VF_SIM=1"])", "no es json", R"({"A": null})", ""}) {
    // In the first case VF_SIM is valid, yet the number in N discards it too.
    EXPECT_THAT(entradasDeEntornoJson(malo), ElementsAre()) << malo;
  }
}

}  // namespace
}  // namespace bv
