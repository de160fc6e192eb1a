/*
 * Turns the local settings into JSON text and back, and reads and replaces the file that holds
 * them. Loading has three outcomes: the decoded settings, default settings because there was no
 * file or the unusable one was renamed, or an error when that rename failed. A caller must not
 * save after that error, or the old passwords would be overwritten.
 */
#include "local_pos/local_cfg.h"

#include <fmt/chrono.h>

#include <filesystem>
#include <system_error>

#include "base/disco.h"
#include "base/rutas.h"

namespace bv {

std::string codificarCfg(const LocalCfg& c) {
  Json j = Json::object();
  j["version"] = c.Version;
  j["puerto_web"] = c.PuertoWeb;
  j["puerto_bd"] = c.PuertoBD;
  j["clave_root"] = c.ClaveRoot;
  j["clave_bd"] = c.ClaveBD;
  j["clave_vf"] = c.ClaveVF;
  j["clave_vf_pub"] = c.ClaveVFPub;
  if (!c.Token.empty()) j["token"] = c.Token;
  if (!c.CopiaHash.empty()) j["copia_hash"] = c.CopiaHash;
  if (!c.CopiaFecha.empty()) j["copia_fecha"] = c.CopiaFecha;
  // With the replace handler, bytes that are not valid UTF-8 are written as U+FFFD instead of
  // making dump throw, so such a value does not read back equal.
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

LocalCfg decodificarCfg(const Json& objeto) {
  LocalCfg c;
  const CamposJson campos(objeto);
  // Each member on its own: a wrong type leaves that one field as it was.
  (void)campos.Texto("version", c.Version);
  (void)campos.Entero("puerto_web", c.PuertoWeb);
  (void)campos.Entero("puerto_bd", c.PuertoBD);
  (void)campos.Texto("clave_root", c.ClaveRoot);
  (void)campos.Texto("clave_bd", c.ClaveBD);
  (void)campos.Texto("clave_vf", c.ClaveVF);
  (void)campos.Texto("clave_vf_pub", c.ClaveVFPub);
  (void)campos.Texto("token", c.Token);
  (void)campos.Texto("copia_hash", c.CopiaHash);
  (void)campos.Texto("copia_fecha", c.CopiaFecha);
  return c;
}

namespace {

// The settings hold the database's passwords: a file we cannot use is moved aside rather
// than overwritten, under a name that a later damaged file of the same day never takes.
std::string apartar(const std::string& archivo, Pared ahora) {
  std::string sello;
  try {
    sello = fmt::format("{:%Y%m%d-%H%M%S}",
                        fmt::localtime(std::chrono::system_clock::to_time_t(ahora)));
  } catch (const fmt::format_error&) {
    // A time that cannot be converted must not stop the file from being put aside, so a fixed
    // stamp takes its place.
    sello = "00000000-000000";
  }
  const std::string base = archivo + ".dañado-" + sello;
  std::error_code ec;
  for (int n = 1; n < 1000; ++n) {
    const std::string destino = n == 1 ? base : base + "-" + std::to_string(n);
    // A name whose check fails counts as taken. The first try has no number, the next ends in "-2"
    // and the last in "-999".
    if (std::filesystem::exists(ruta(destino), ec) || ec) continue;
    std::filesystem::rename(ruta(archivo), ruta(destino), ec);
    // A failed rename ends the search at once; the empty string tells `cargarCfg` that the file is
    // still in its place.
    return ec ? std::string() : destino;
  }
  return {};
}

}  // namespace

Resultado<CfgLeida> cargarCfg(const std::string& archivo, Pared ahora) {
  std::error_code ec;
  const bool existe = std::filesystem::exists(ruta(archivo), ec);
  // Only a clear "not there" counts as a first run. When the check itself fails, the file may
  // exist, so the code goes on to read it or put it aside.
  if (!existe && !ec) return CfgLeida{};
  auto texto = LeerArchivo(archivo);
  if (texto) {
    auto j = analizarJson(*texto);
    // Valid JSON that is not an object, such as a list, is put aside like broken text.
    if (j && j->is_object()) return CfgLeida{decodificarCfg(*j), {}};
  }
  const std::string apartado = apartar(archivo, ahora);
  if (apartado.empty()) return Error("no se puede apartar " + archivo + ", que no se puede leer");
  return CfgLeida{LocalCfg{}, apartado};
}

Hecho guardarCfg(const std::string& archivo, const LocalCfg& cfg, Disco& disco) {
  return ReemplazarArchivo(archivo, codificarCfg(cfg), 0600, disco);
}

}  // namespace bv
