/*
 * Reads the system clocks and formats wall-clock instants as local ISO 8601 text. fechaIso breaks
 * one instant down both as local time and as UTC. Counting each in seconds through diasDesdeEpoca
 * gives the zone's offset by subtraction.
 */
#include "base/reloj.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdint>
#include <thread>

namespace bv {
namespace {

class RelojDelSistema final : public Reloj {
 public:
  Monotono AhoraMonotono() const override { return std::chrono::steady_clock::now(); }
  Pared AhoraPared() const override { return std::chrono::system_clock::now(); }
  void Dormir(Duracion d) override {
    if (d > Duracion::zero()) std::this_thread::sleep_for(d);
  }
};

// The offset is the difference of the same instant read in two zones, with no call that
// differs between systems (tm_gmtoff is POSIX's, _get_timezone knows no summer time).
std::int64_t segundosComoUtc(const std::tm& t) {
  return diasDesdeEpoca(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                        static_cast<unsigned>(t.tm_mday)) *
             86400 +
         t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

}  // namespace

std::string fechaIso(Pared t) {
  try {
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    const std::tm local = fmt::localtime(s);
    const std::int64_t desfase = (segundosComoUtc(local) - segundosComoUtc(fmt::gmtime(s))) / 60;
    // The sign is printed apart: -210 minutes becomes '-', 210 / 60 = 3 and 210 % 60 = 30, so
    // -03:30.
    const std::int64_t absoluto = desfase < 0 ? -desfase : desfase;
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}{}{:02}:{:02}", local, desfase < 0 ? '-' : '+',
                       absoluto / 60, absoluto % 60);
  } catch (const fmt::format_error&) {
    return "";
  }
}

std::int64_t diasDesdeEpoca(std::int64_t a, unsigned m, unsigned d) {
  // H. Hinnant's days_from_civil.
  a -= m <= 2;
  // Division truncates towards zero, so negative years are shifted first: -1 gives era -1 and ade
  // 399, not era 0.
  const std::int64_t era = (a >= 0 ? a : a - 399) / 400;
  const auto ade = static_cast<unsigned>(a - era * 400);
  // Years start in March here, which puts the leap day last: 1 January is day 306.
  const unsigned dda = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned dde = ade * 365 + ade / 4 - ade / 100 + dda;
  return era * 146097 + static_cast<std::int64_t>(dde) - 719468;
}

Reloj& RelojReal() {
  static RelojDelSistema reloj;
  return reloj;
}

}  // namespace bv
