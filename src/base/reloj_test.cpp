#include "base/reloj.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace bv {
namespace {

// Each case in a zone of its own, summer and winter, whole and half hours, both sides of
// Greenwich: the offset printed must be the zone's at that instant, not the process's now.
TEST(FechaIso, HoraLocalConSuDesfase) {
  struct Caso {
    const char* zona;
    std::int64_t segundos;  // since 1970 UTC
    const char* esperada;
  };
  const char* antes = getenv("TZ");
  const std::string previa = antes != nullptr ? antes : "";
  for (const Caso& c : {
           Caso{"Europe/Madrid", 1797596451, "2026-12-18T13:20:51+01:00"},
           Caso{"Europe/Madrid", 1783344000, "2026-07-06T15:20:00+02:00"},
           Caso{"Atlantic/Canary", 1797596451, "2026-12-18T12:20:51+00:00"},
           Caso{"America/St_Johns", 1797596451, "2026-12-18T08:50:51-03:30"},
           Caso{"Asia/Kolkata", 0, "1970-01-01T05:30:00+05:30"},
           Caso{"UTC", 951782400, "2000-02-29T00:00:00+00:00"},
       }) {
    setenv("TZ", c.zona, 1);
    tzset();
    EXPECT_EQ(fechaIso(Pared(std::chrono::seconds(c.segundos))), c.esperada) << c.zona;
  }
  if (antes != nullptr) {
    setenv("TZ", previa.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace bv
