/*
 * Drives the demo cloud from outside, through its shell scripts and curl. The constructor picks a
 * port, runs the start script and takes the process group from the pid file found in the data
 * folder. The request methods then use the address built there, while Publicar runs a script on
 * the package folder instead. A start script that fails does not throw: the group stays at -1 and
 * the destructor signals nothing.
 */
#include "apoyo/nube_demo.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "apoyo/proceso.h"

namespace bv::prueba {
namespace {

// Inside single quotes the shell expands nothing, so JSON and paths with spaces pass as one word;
// s must hold no single quote itself.
std::string comillas(const std::string& s) { return "'" + s + "'"; }

// The exit status is dropped: callers judge by the output, which is empty when popen fails.
std::string ejecutar(const std::string& orden) {
  std::string salida;
  FILE* f = ::popen(orden.c_str(), "r");
  if (f == nullptr) return salida;
  char trozo[4096];
  size_t n = 0;
  while ((n = std::fread(trozo, 1, sizeof trozo, f)) > 0) salida.append(trozo, n);
  ::pclose(f);
  return salida;
}

}  // namespace

NubeDemo::NubeDemo(const std::string& paquetes) : paquetes_(paquetes) {
  const int puerto = puertoLibre();
  url_ = "http://127.0.0.1:" + std::to_string(puerto);
  const std::string orden = comillas(std::string(BV_DEMO) + "/nube/arrancar") +
                            " --fondo --puerto " + std::to_string(puerto) + " --datos " +
                            comillas(datos_.Ruta()) + " --paquetes " + comillas(paquetes) +
                            " >/dev/null 2>&1";
  if (std::system(orden.c_str()) != 0) return;
  const std::string pid = leerArchivo(datos_ / "servidor.pid");
  if (!pid.empty()) grupo_ = std::stoi(pid);
}

NubeDemo::~NubeDemo() {
  if (grupo_ > 0) {
    ::kill(-grupo_, SIGTERM);
    // Signal 0 delivers nothing and only tests whether the group still has a member, so the wait
    // ends early once it is gone; SIGKILL then takes what is left after five seconds.
    esperarA([&] { return ::kill(-grupo_, 0) != 0; }, std::chrono::seconds(5));
    ::kill(-grupo_, SIGKILL);
  }
}

void NubeDemo::Fallos(const std::string& json) {
  const std::string orden = "curl -sf -o /dev/null -X POST --data-binary " + comillas(json) + " " +
                            url_ + "/_demo/fallos";
  // curl's -f turns an HTTP error status into a nonzero exit, so a refused switch throws here.
  if (std::system(orden.c_str()) != 0) throw std::runtime_error("fallos no aceptados: " + json);
}

std::string NubeDemo::NuevaCuenta(const std::string& email) {
  // The form goes in a file, not on curl's command line: the secrets watchers of the tests
  // read every command line, and the password must not show there, not even the test's.
  std::string correo;
  for (char c : email)
    correo += c == '@' ? std::string("%40") : c == '+' ? std::string("%2B") : std::string(1, c);
  const std::string formulario = datos_ / "registro.form";
  escribirArchivo(formulario,
                  "accion=registrar&acepto=1&nombre=Bar+de+prueba&tipo=restaurante"
                  "&password=clave-de-prueba&nombre_equipo=prueba&equipo=" +
                      std::string(64, 'a') + "&email=" + correo);
  const std::string orden = "curl -sf -H 'Host: nube.brevanto.es' --data-binary @" +
                            comillas(formulario) + " " + url_ + "/local.php";
  const auto r = nlohmann::json::parse(ejecutar(orden), nullptr, false);
  std::remove(formulario.c_str());
  return r.is_object() ? r.value("token", "") : "";
}

int NubeDemo::Publicar(const std::string& archivo, const std::vector<std::string>& opciones) {
  std::string orden = "NUBE_PAQUETES=" + comillas(paquetes_) + " " +
                      comillas(std::string(BV_DEMO) + "/nube/publicar");
  for (const std::string& o : opciones) orden += " " + comillas(o);
  orden += " " + comillas(archivo) + " 2>/dev/null";
  const std::string salida = ejecutar(orden);
  try {
    // stoi stops at the first character that is not a digit, so "42\n" gives 42; empty output
    // throws and ends as -1.
    return std::stoi(salida);
  } catch (const std::exception&) {
    return -1;
  }
}

std::string NubeDemo::Peticiones() { return ejecutar("curl -sf " + url_ + "/_demo/peticiones"); }

// Reads the record and then deletes it, so the next call starts afresh; Peticiones loses those
// entries too.
std::string NubeDemo::Rutas() {
  const auto lista =
      nlohmann::json::parse(ejecutar("curl -sf " + url_ + "/_demo/peticiones"), nullptr, false);
  (void)ejecutar("curl -sf -o /dev/null -X DELETE " + url_ + "/_demo/peticiones");
  std::string rutas;
  if (!lista.is_array()) return rutas;
  for (const auto& p : lista) {
    const std::string r = p.value("ruta", "");
    if (!r.starts_with("/_demo/")) rutas += r + "\n";
  }
  return rutas;
}

}  // namespace bv::prueba
