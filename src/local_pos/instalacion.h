// A fresh installation of the application for the linked account, the transfer of the
// account's cloud data in its place, and the undo both run when they fail. Each runs under
// the setup lock (only the first-run page calls them); the scripts and the database client
// are child processes run one at a time and waited for. While config.php exists the
// application counts as installed, so it is written first and removed again on failure.
#pragma once

#include <string>
#include <string_view>

#include "base/resultado.h"

namespace bv {

class Aplicacion;
class Maria;
class Php;

// What the installation script receives, from the cloud's reply and the typed password.
struct DatosInstalacion {
  std::string nombre;  // business name
  std::string email;
  std::string password;
  std::string tipo;  // business type key
};

// The script's input: {"email","nombre","password","tipo"} in that order.
std::string jsonInstalacion(const DatosInstalacion& d);

// Writes config.php with the business name (its error unchanged, nothing to undo), runs
// "local/fs-install.php" with the data on standard input and hands its output to
// resultadoInstalar. The sign-in code for "/Tpv?entrar=", or an error.
Resultado<std::string> instalar(const Aplicacion& app, const Php& php, Maria* maria,
                                const DatosInstalacion& d);

// What the installation script reported.
struct ResultadoInstalacion {
  bool Ok = false;
  std::string Entrar;  // the sign-in code
  std::string Error;
};

// The script's JSON lines into one result: later lines overwrite only the fields they carry;
// a line that is not a JSON object, or has a field of the wrong type, changes nothing.
ResultadoInstalacion leerResultadoInstalacion(std::string_view salida);

// Reads the script's JSON lines into one result (later lines overwrite only the fields they
// carry; invalid lines change nothing). Success needs a clean exit and "ok" true: then the
// "entrar" code. Otherwise: the undo, the log line "instalación fallida: …", and the
// result's "error", else the first line of the output (possibly empty).
Resultado<std::string> resultadoInstalar(const Aplicacion& app, Maria* maria,
                                         const std::string& salida, const Hecho& error);

// Removes config.php and empties the application database (maria: null while the server does
// not run); its own failures are ignored.
void deshacerInstalacion(const Aplicacion& app, Maria* maria);

// Brings the account's cloud data over in place of a fresh installation: the archive into
// a temporary folder "traslado-…" of the local root (removed at the end on every path),
// config.php, the database emptied and loaded from "bd.sql", "MyFiles" and "Privado" merged
// into the application, then "local/traslado.php AJUSTES" and "local/fs-deploy.php". Any
// failure after config.php exists runs the undo first.
Hecho traer(const Aplicacion& app, const Php& php, Maria* maria, const std::string& email,
            const std::string& password);

}  // namespace bv
