#include <windows.h>

#include <string>

#include "local_pos/zona.h"

namespace bv {

std::string zonaDelSistema() {
  DYNAMIC_TIME_ZONE_INFORMATION z{};
  if (GetDynamicTimeZoneInformation(&z) == TIME_ZONE_ID_INVALID) return {};
  const std::wstring clave(z.TimeZoneKeyName);
  // Ceuta and Melilla share the peninsula's key; the Canary Islands share the United
  // Kingdom's, which no Spanish shop uses for anything else.
  if (clave == L"Romance Standard Time") return "Europe/Madrid";
  if (clave == L"GMT Standard Time") return "Atlantic/Canary";
  return {};
}

}  // namespace bv
