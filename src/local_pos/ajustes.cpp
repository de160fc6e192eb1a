#include "local_pos/ajustes.h"

#include <fmt/chrono.h>

#include <filesystem>
#include <system_error>

#include "base/aleatorio.h"
#include "base/base64.h"
#include "base/carpetas.h"
#include "base/cripto.h"
#include "base/diario.h"
#include "base/disco.h"
#include "base/rutas.h"
#include "local_pos/red.h"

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
// than overwritten, under a name that a later damaged file of the same day never takes. The
// move is made durable before anything new is written in its place.
Resultado<std::string> apartar(const std::string& archivo, Pared ahora, Disco& disco) {
  std::string sello;
  try {
    sello = fmt::format("{:%Y%m%d-%H%M%S}",
                        fmt::localtime(std::chrono::system_clock::to_time_t(ahora)));
  } catch (const fmt::format_error&) {
    sello = "00000000-000000";
  }
  const std::string base = archivo + ".dañado-" + sello;
  std::error_code ec;
  for (int n = 1; n < 1000; ++n) {
    const std::string destino = n == 1 ? base : base + "-" + std::to_string(n);
    if (std::filesystem::exists(ruta(destino), ec) || ec) continue;
    if (auto r = MoverArchivo(archivo, destino, disco); !r) return r.error();
    return destino;
  }
  return Error("no queda ningún nombre libre junto a " + archivo);
}

}  // namespace

const Error& sinApartar() {
  static const Error e = Error::Centinela("local.json no se puede leer ni apartar");
  return e;
}

Resultado<CfgLeida> cargarCfg(const std::string& archivo, Pared ahora, Disco& disco) {
  auto texto = LeerArchivo(archivo, disco);
  if (!texto && es(texto.error(), NoExiste())) return CfgLeida{};
  if (texto) {
    auto j = analizarJson(*texto);
    if (j && j->is_object()) return CfgLeida{decodificarCfg(*j), {}};
  }
  auto apartado = apartar(archivo, ahora, disco);
  if (!apartado) {
    return Error(
        "no se puede apartar " + archivo + ", que no se puede leer: " + apartado.error().Mensaje(),
        sinApartar());
  }
  return CfgLeida{LocalCfg{}, *apartado};
}

Hecho guardarCfg(const std::string& archivo, const LocalCfg& cfg, Disco& disco) {
  return ReemplazarArchivo(archivo, codificarCfg(cfg), 0600, disco);
}

Resultado<std::unique_ptr<Ajustes>> NuevosAjustes(const std::string& raiz, Reloj& reloj,
                                                  Disco& disco) {
  if (auto r = crearCarpetas(raiz, 0700); !r) return r.error();
  const std::string archivo = unirRuta(raiz, "local.json");
  auto leida = cargarCfg(archivo, reloj.AhoraPared(), disco);
  if (!leida) return leida.error();
  if (!leida->apartado.empty()) {
    Registrar("local.json no se puede leer: se guarda aparte como {} y se crean claves nuevas",
              leida->apartado);
  }
  LocalCfg c = leida->cfg;
  // The four secrets belong together: the key pair and the application's password are
  // remade with root's.
  if (c.ClaveRoot.empty()) {
    c.ClaveRoot = aleatorio(16);
    c.ClaveBD = aleatorio(16);
    auto par = nuevoParX25519();
    if (!par) return par.error();
    c.ClaveVF = codificarBase64(
        std::string_view(reinterpret_cast<const char*>(par->privada.data()), par->privada.size()),
        Base64::Estandar);
    c.ClaveVFPub = codificarBase64(
        std::string_view(reinterpret_cast<const char*>(par->publica.data()), par->publica.size()),
        Base64::Estandar);
  }
  if (c.PuertoWeb == 0) c.PuertoWeb = puertoLibre(8080);
  if (c.PuertoBD == 0) {
    c.PuertoBD = puertoLibre(33060);
  } else if (const int libre = puertoLibre(c.PuertoBD); libre != c.PuertoBD && libre != 0) {
    // The database's port lies in the range the system hands out for outgoing connections
    // (from 32768 on Linux): while the POS was stopped, one may have taken it, and the server
    // would refuse to start on it. The next free one serves as well; config.php follows it
    // before the workers start (Aplicacion::SeguirPuertoBD).
    Registrar("El puerto {} de la base de datos lo usa otro programa: se usa el {}", c.PuertoBD,
              libre);
    c.PuertoBD = libre;
  }
  std::unique_ptr<Ajustes> a(new Ajustes(archivo, c, disco));
  if (auto r = a->Guardar(); !r) return r.error();
  return a;
}

LocalCfg Ajustes::Cfg() const {
  Llave l(cfg_mu_);
  return cfg_;
}

void Ajustes::CambiarCfg(const std::function<void(LocalCfg&)>& cambio) {
  Llave l(cfg_mu_);
  cambio(cfg_);
}

Hecho Ajustes::Guardar() {
  // Held while writing, so that two saves can never put an older copy last.
  Llave l(cfg_mu_);
  return guardarCfg(ruta_, cfg_, disco_);
}

}  // namespace bv
