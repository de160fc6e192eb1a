// Pointing the process-wide log at "agente.log" in the data folder. Called once by the
// entry point on the main thread, before other threads log; the log then keeps the file to
// its limit as it grows (Diario::DirigirA).
#pragma once

#include <cstdint>
#include <string>

#include "base/diario.h"

namespace bv {

inline constexpr std::uintmax_t kLimiteLog = 1048576;  // rotated only when strictly larger

// Creates the folder and sends the log's lines to "agente.log" there, rotated to
// "agente.log.1" whenever it grows past kLimiteLog. Every failure is ignored: the lines then
// stay on standard error.
void registro(const std::string& carpetaDatos, Diario& diario);
inline void registro(const std::string& carpetaDatos) { registro(carpetaDatos, DiarioGlobal()); }

}  // namespace bv
