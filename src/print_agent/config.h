// The agent's connection settings: the POS's base address and the print queue's token,
// as they arrive in a pasted connection code ("BV1:" + URL-safe base64 of a JSON object) and
// as they are kept in "config.json". Pure functions apart from the file reads and writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/disco.h"
#include "base/resultado.h"

namespace bv {

struct Config {
  std::string URL;    // "http://..." or "https://...", no trailing "/"
  std::string Token;  // empty: not connected

  bool operator==(const Config&) const = default;
};

// The address and token of a pasted connection code.
Resultado<Config> LeerCodigo(std::string_view codigo);

struct ConfigCargada {
  Config cfg;                  // what could be read, possibly partial or empty
  std::optional<Error> error;  // why it is not all there
};
ConfigCargada CargarConfig(const std::string& ruta);

// Writes "config.json" (folder 0700 when created, file 0600) in one step.
Hecho GuardarConfig(const std::string& ruta, const std::string& url, const std::string& token,
                    Disco& disco = DiscoDelSistema());

}  // namespace bv
