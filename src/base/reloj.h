// Time and sleeping behind small interfaces, so that periods and back-offs can be tested
// in microseconds. `RelojReal()` is the process's real clock: stateless, any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bv {

using Duracion = std::chrono::nanoseconds;
using Monotono = std::chrono::steady_clock::time_point;
using Pared = std::chrono::system_clock::time_point;

class Reloj {
 public:
  virtual ~Reloj() = default;
  // For measuring elapsed time: never goes backwards.
  virtual Monotono AhoraMonotono() const = 0;
  // The wall clock, for what people read (log lines, the status page).
  virtual Pared AhoraPared() const = 0;
  // Blocks the calling thread for d (returns at once when d <= 0).
  virtual void Dormir(Duracion d) = 0;
};

// The system's clocks and a real sleep. Lives for the whole process.
Reloj& RelojReal();

// Days since 1970-01-01 of a proleptic Gregorian date: no time zone, no library state, the
// same on every platform.
std::int64_t diasDesdeEpoca(std::int64_t a, unsigned m, unsigned d);

// The local date and time in ISO 8601 with the zone's offset ("2026-12-18T13:20:51+01:00"),
// for what a program other than a person reads. Any thread.
std::string fechaIso(Pared t);

}  // namespace bv
