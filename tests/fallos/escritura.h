// What bv_fault_writer writes, shared with the power-cut tests so that they know the two whole
// versions of each file. Test code only.
#pragma once

#include <string>

#include "local_pos/ajustes.h"

namespace bv::prueba {

// Long enough that a write spans many system calls and its flush some milliseconds.
inline std::string relleno(int version) { return std::string(512 << 10, version == 0 ? 'a' : 'b'); }

inline constexpr const char* kUrlEscrita = "http://127.0.0.1:8080";

inline LocalCfg cfgEscrita(int version) {
  LocalCfg cfg;
  cfg.PuertoWeb = 8080;
  cfg.PuertoBD = 33060;
  cfg.ClaveRoot = std::string(32, 'r');
  cfg.ClaveBD = std::string(32, 'd');
  cfg.CopiaHash = relleno(version);
  return cfg;
}

}  // namespace bv::prueba
