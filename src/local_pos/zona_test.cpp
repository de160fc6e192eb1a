/*
 * Checks the choice of zone and the reading of zone links against tables of input and expected
 * text. Neither test asks the system for its zone, so the results do not depend on the computer
 * that runs them.
 */
#include "local_pos/zona.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Zona, SoloLasDeEspana) {
  // Names must match exactly, case included: "atlantic/canary" falls back to the peninsula's zone.
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"Europe/Madrid", "Europe/Madrid"},
      {"Atlantic/Canary", "Atlantic/Canary"},
      {"Africa/Ceuta", "Africa/Ceuta"},
      {"Europe/Lisbon", "Europe/Madrid"},  // the Canaries' hour, but not a Spanish shop's zone
      {"Europe/London", "Europe/Madrid"},
      {"UTC", "Europe/Madrid"},
      {"", "Europe/Madrid"},
      {"atlantic/canary", "Europe/Madrid"},
  };
  for (const auto& [sistema, tpv] : casos) EXPECT_EQ(zonaDelTpv(sistema), tpv) << sistema;
}

TEST(Zona, DeEnlace) {
  // A directory whose name merely begins with "zoneinfo" does not count:
  // "/etc/zoneinfo-local/zoneinfo/UTC" must give "UTC".
  const std::vector<std::pair<std::string, std::string>> casos = {
      {"/usr/share/zoneinfo/Atlantic/Canary", "Atlantic/Canary"},
      {"../usr/share/zoneinfo/Europe/Madrid", "Europe/Madrid"},
      {"/usr/share/zoneinfo/posix/Africa/Ceuta", "Africa/Ceuta"},
      {"/usr/share/zoneinfo/right/Atlantic/Canary", "Atlantic/Canary"},
      {"/etc/zoneinfo-local/zoneinfo/UTC", "UTC"},
      {"/usr/share/zoneinfo/", ""},
      {"/etc/otra", ""},
  };
  for (const auto& [enlace, zona] : casos) EXPECT_EQ(zonaDeEnlace(enlace), zona) << enlace;
}

}  // namespace
}  // namespace bv
