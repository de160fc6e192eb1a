#include "local_pos/instalacion.h"

#include <filesystem>

#include <fmt/format.h>

#include "base/carpetas.h"
#include "base/diario.h"
#include "base/json.h"
#include "base/rutas.h"
#include "base/texto.h"
#include "cloud/nube.h"
#include "cloud/traslado.h"
#include "local_pos/aplicacion.h"
#include "local_pos/mariadb.h"
#include "local_pos/php.h"
#include "package/copiar.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// IF EXISTS lets the same text serve when there is no database yet, and recreating it fixes the
// character set and collation whatever they were before.
constexpr const char* kVaciarBase =
    "DROP DATABASE IF EXISTS fs_local; CREATE DATABASE fs_local CHARACTER SET utf8mb4 COLLATE "
    "utf8mb4_unicode_520_ci;";

// One line into the result: only the fields it carries, and nothing when it is not a JSON
// object or a field has the wrong type.
void leerLinea(std::string_view linea, ResultadoInstalacion& r) {
  auto j = analizarJson(linea);
  if (!j || !j->is_object()) return;
  // Fields are read into a copy and moved over only when all are valid: {"ok":true,"error":5} must
  // not leave Ok set in r.
  ResultadoInstalacion nuevo = r;
  const CamposJson campos(*j);
  if (!campos.Logico("ok", nuevo.Ok) || !campos.Texto("entrar", nuevo.Entrar) ||
      !campos.Texto("error", nuevo.Error)) {
    return;
  }
  r = std::move(nuevo);
}

Hecho vaciarBase(Maria* m) {
  // traer relies on this check: it uses maria without one of its own after vaciarBase has
  // succeeded.
  if (m == nullptr) return Error("la base de datos no está en marcha");
  return m->SQL(kVaciarBase);
}

}  // namespace

std::string jsonInstalacion(const DatosInstalacion& d) {
  Json j = Json::object();
  j["email"] = d.email;
  j["nombre"] = d.nombre;
  j["password"] = d.password;
  j["tipo"] = d.tipo;
  // Invalid UTF-8 from a form becomes U+FFFD instead of an exception.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ResultadoInstalacion leerResultadoInstalacion(std::string_view salida) {
  ResultadoInstalacion r;
  size_t desde = 0;
  // The test is <= so that empty text after a last line end is still a valid start. For "a\nb",
  // size 3, desde goes 0, 2, 4 and the loop ends; without a further line end, min turns npos into
  // the size.
  while (desde <= salida.size()) {
    const size_t fin = std::min(salida.find('\n', desde), salida.size());
    const std::string_view linea = recortarEspacios(salida.substr(desde, fin - desde));
    // Warnings and other plain text the script prints are passed over here, without trying to
    // parse them.
    if (linea.starts_with('{')) leerLinea(linea, r);
    desde = fin + 1;
  }
  return r;
}

void deshacerInstalacion(const Aplicacion& app, Maria* maria) {
  app.BorrarConfig();
  (void)vaciarBase(maria);
}

Resultado<std::string> resultadoInstalar(const Aplicacion& app, Maria* maria,
                                         const std::string& salida, const Hecho& error) {
  const ResultadoInstalacion r = leerResultadoInstalacion(salida);
  // error is true when the script ran well. Both are needed: a script may exit cleanly after
  // reporting a failure, or print "ok" and then die.
  if (error && r.Ok) return r.Entrar;
  deshacerInstalacion(app, maria);
  // The whole output goes to the log, since the caller gets just one line of it.
  Registrar("instalación fallida: {} {}", error ? std::string() : error.error().Mensaje(), salida);
  return Error(!r.Error.empty() ? r.Error : primeraLinea(salida));
}

Resultado<std::string> instalar(const Aplicacion& app, const Php& php, Maria* maria,
                                const DatosInstalacion& d) {
  if (auto w = app.EscribirConfig(app.ConfigBase(d.nombre)); !w) return w.error();
  auto s = php.Script("local/fs-install.php", jsonInstalacion(d));
  return resultadoInstalar(app, maria, s.texto, s.resultado);
}

Hecho traer(const Aplicacion& app, const Php& php, Maria* maria, const std::string& email,
            const std::string& password) {
  // The archive holds the business's data and its certificate: a private folder, gone when
  // the transfer ends.
  auto tmp = CarpetaPrivada::Crear(app.raiz(), "traslado-");
  if (!tmp) return tmp.error();
  const std::string carpeta = tmp->Ruta();
  const std::map<std::string, std::string> campos{{"accion", "exportar"},
                                                  {"email", email},
                                                  {"password", password},
                                                  {"equipo", huellaEquipo()},
                                                  {"clave_vf_pub", app.inicial().ClaveVFPub}};
  if (auto d = descargarTraslado(campos, carpeta); !d) return d;

  if (auto w = app.EscribirConfig(app.ConfigBase("")); !w) return w;
  // From here on the application counts as installed: every failure undoes that first.
  const auto fallo = [&app, maria](Error e) -> Hecho {
    deshacerInstalacion(app, maria);
    return e;
  };
  if (auto v = vaciarBase(maria); !v) return fallo(v.error());
  if (auto c = maria->Importar("fs_local", unirRuta(carpeta, "bd.sql")); !c) {
    return fallo(envolver("cargar la base de datos", c.error()));
  }
  for (const char* nombre : {"MyFiles", "Privado"}) {
    const std::string origen = unirRuta(carpeta, nombre);
    std::error_code ec;
    if (!fs::exists(ruta(origen), ec)) continue;
    if (auto c = copiarApp(origen, unirRuta(app.app(), nombre)); !c) return fallo(c.error());
  }
  auto ajustes = php.Script("local/traslado.php " + unirRuta(carpeta, "ajustes.json"), "");
  if (!ajustes.resultado) {
    return fallo(
        Error(fmt::format("certificado de VeriFactu: {} {}", ajustes.resultado.error().Mensaje(),
                          primeraLinea(ajustes.texto)),
              ajustes.resultado.error()));
  }
  auto despliegue = php.Script("local/fs-deploy.php", "");
  if (!despliegue.resultado) {
    return fallo(Error(fmt::format("preparar el TPV: {} {}", despliegue.resultado.error().Mensaje(),
                                   primeraLinea(despliegue.texto)),
                       despliegue.resultado.error()));
  }
  return {};
}

}  // namespace bv
