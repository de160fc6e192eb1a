/*
 * Renders settings as the text of a PHP file. textoConfig walks the fixed constant list, not the
 * map, so keys outside it are dropped, and valorPHP turns each value into its literal.
 */
#include "local_pos/config_php.h"

namespace bv {

std::string valorPHP(const ValorConfig& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const std::int64_t* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  // Backslashes first: escaping the quotes first would double their new backslashes.
  std::string r = "'";
  for (char c : std::get<std::string>(v)) {
    if (c == '\\') {
      r += "\\\\";
    } else if (c == '\'') {
      r += "\\'";
    } else {
      r.push_back(c);
    }
  }
  r.push_back('\'');
  return r;
}

std::string textoConfig(const ConfigPHP& valores) {
  std::string t = "<?php\n";
  for (const char* nombre : kConstantesConfig) {
    const auto it = valores.find(nombre);
    // A constant missing from the map still gets its define, with '' as value.
    const ValorConfig v = it == valores.end() ? ValorConfig(std::string()) : it->second;
    t += "define('" + std::string(nombre) + "', " + valorPHP(v) + ");\n";
  }
  return t;
}

}  // namespace bv
