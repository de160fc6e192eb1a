#include "print_agent/config.h"

#include <filesystem>

#include "base/base64.h"
#include "base/carpetas.h"
#include "base/disco.h"
#include "base/json.h"
#include "base/rutas.h"
#include "base/texto.h"

namespace bv {
namespace {

// Both keys are read even when one fails, so a file with one bad value keeps the other.
std::optional<Error> leerCampos(const Json& j, Config& cfg) {
  if (!j.is_object()) return Error("config: se esperaba un objeto JSON");
  const CamposJson campos(j);
  std::optional<Error> primero;
  if (auto r = campos.Texto("url", cfg.URL); !r) primero = r.error();
  if (auto r = campos.Texto("token", cfg.Token); !r && !primero) primero = r.error();
  return primero;
}

// The file's text: two-space indentation, "url" then "token", no line end after "}".
std::string textoConfig(const Config& cfg) {
  Json j = Json::object();
  j["url"] = cfg.URL;
  j["token"] = cfg.Token;
  // Invalid UTF-8 is written replaced rather than refused: the file must still be written.
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Resultado<Config> LeerCodigo(std::string_view codigo) {
  codigo = recortarEspacios(codigo);
  if (!codigo.starts_with("BV1:")) return Error("el código debe empezar por BV1:");
  codigo.remove_prefix(4);
  while (!codigo.empty() && codigo.back() == '=') codigo.remove_suffix(1);
  const Error invalido("el código no es válido: cópialo entero");
  const auto bytes = decodificarBase64(codigo, Base64::UrlSinRelleno);
  if (!bytes) return invalido;
  const auto j = analizarJson(*bytes);
  if (!j) return invalido;
  Config cfg;
  if (leerCampos(*j, cfg)) return invalido;
  if (cfg.Token.empty()) return invalido;
  const std::size_t esquema = cfg.URL.starts_with("https://")  ? 8
                              : cfg.URL.starts_with("http://") ? 7
                                                               : 0;
  if (esquema == 0) return invalido;
  while (cfg.URL.size() > esquema && cfg.URL.back() == '/') cfg.URL.pop_back();
  // "https://" alone names no server; trimming it would also leave a URL without its scheme.
  if (cfg.URL.size() == esquema || cfg.URL[esquema] == '/') return invalido;
  return cfg;
}

ConfigCargada CargarConfig(const std::string& ruta) {
  ConfigCargada r;
  const auto texto = LeerArchivo(ruta);
  if (!texto) {
    r.error = texto.error();
    return r;
  }
  const auto j = analizarJson(*texto);
  if (!j) {
    r.error = envolver("config", j.error());
    return r;
  }
  r.error = leerCampos(*j, r.cfg);
  return r;
}

Hecho GuardarConfig(const std::string& ruta, const std::string& url, const std::string& token,
                    Disco& disco) {
  const std::string texto = textoConfig(Config{url, token});
  const std::string carpeta = textoRuta(bv::ruta(ruta).parent_path());
  if (!carpeta.empty()) {
    if (auto r = crearCarpetas(carpeta, 0700); !r) return r;
  }
  return ReemplazarArchivo(ruta, texto, 0600, disco);
}

}  // namespace bv
