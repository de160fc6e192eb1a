/*
 * Turns plain arguments into a worker count and one SQL text, without running anything.
 */
#include "local_pos/arranque.h"

#include <algorithm>

namespace bv {

int trabajadoresPara(unsigned procesadores) {
  // Clamped while unsigned, so the cast always fits: 1 gives 2, 16 gives 6.
  return static_cast<int>(std::clamp(procesadores, 2u, 6u));
}

std::string sentenciasDeLaBase(const std::string& claveBD) {
  // All three statements can be repeated: granting rights already held changes nothing.
  return "CREATE DATABASE IF NOT EXISTS fs_local CHARACTER SET utf8mb4 COLLATE "
         "utf8mb4_unicode_520_ci; "
         "CREATE USER IF NOT EXISTS 'fs'@'127.0.0.1' IDENTIFIED BY '" +
         claveBD + "'; GRANT ALL ON fs_local.* TO 'fs'@'127.0.0.1';";
}

}  // namespace bv
