// Reading JSON from outside (a POS, the cloud, a file) into plain fields, forgivingly where
// peers differ and strictly where a wrong value would mislead: keys match without regard to
// letter case (the last matching key wins), unknown keys are ignored, null leaves a field
// as it was, and a value of the wrong type is an error. Pure functions.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

using Json = nlohmann::ordered_json;

// The whole text as one JSON value; errors in Spanish, with the byte where parsing stopped.
Resultado<Json> analizarJson(std::string_view texto);

// Field readers over one JSON object. Each returns an error when the key is present with a
// value of another type; the destination is then left as it was.
class CamposJson {
 public:
  explicit CamposJson(const Json& objeto) : objeto_(objeto) {}

  Hecho Texto(std::string_view clave, std::string& destino) const;
  Hecho Entero(std::string_view clave, std::int64_t& destino) const;
  Hecho Entero(std::string_view clave, int& destino) const;
  Hecho Logico(std::string_view clave, bool& destino) const;

 private:
  // The value of the last key that matches, or null.
  const Json* buscar(std::string_view clave) const;

  const Json& objeto_;
};

}  // namespace bv
