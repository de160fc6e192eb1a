#include "apoyo/nube_demo.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "apoyo/http_prueba.h"
#include "apoyo/proceso.h"

#ifndef BV_DEMO
#error "BV_DEMO must name the demo folder"
#endif

namespace bv::prueba {
namespace {

std::string ejecutar(const std::string& orden, int& estado) {
  std::string salida;
  FILE* p = ::popen(orden.c_str(), "r");
  if (p == nullptr) {
    estado = -1;
    return salida;
  }
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) salida.append(buf, n);
  const int s = ::pclose(p);
  estado = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return salida;
}

}  // namespace

NubeDemo::NubeDemo() {
  // The cloud wants a package to serve; these tests never download it.
  const std::string paquetes = tmp_ / "paquetes";
  std::filesystem::create_directories(paquetes);
  escribirArchivo(paquetes + "/brevanto-local-windows.zip", "no es un paquete");
  const int puerto = puertoLibre();
  int estado = 0;
  const std::string salida =
      ejecutar(std::string(BV_DEMO) + "/nube/arrancar --fondo --puerto " + std::to_string(puerto) +
                   " --datos '" + Datos() + "' --paquetes '" + paquetes + "' 2>&1",
               estado);
  const std::string pid = leerArchivo(Datos() + "/servidor.pid");
  if (!pid.empty()) grupo_ = std::stoi(pid);
  if (estado != 0) {
    fallo_ = "arrancar: " + salida;
    return;
  }
  url_ = "http://127.0.0.1:" + std::to_string(puerto);
}

NubeDemo::~NubeDemo() {
  if (grupo_ > 0) {
    ::kill(-grupo_, SIGTERM);
    esperarA([&] { return ::kill(-grupo_, 0) != 0; }, std::chrono::seconds(5));
    ::kill(-grupo_, SIGKILL);
  }
}

std::string NubeDemo::NuevaCuenta(const std::string& email) {
  const std::string cuerpo = "accion=registrar&acepto=1&nombre=Bar+de+prueba&tipo=restaurante&email=" +
                             email + "&password=clave-de-prueba&nombre_equipo=prueba&equipo=" +
                             std::string(64, 'a');
  const auto puerto = static_cast<unsigned short>(std::stoi(url_.substr(url_.rfind(':') + 1)));
  auto r = pedirHttp(puerto, "POST", "/local.php",
                     {{"Host", "nube.brevanto.es"},
                      {"Content-Type", "application/x-www-form-urlencoded"}},
                     cuerpo);
  const std::string& b = r.body();
  const auto p = b.find("\"token\":\"");
  if (r.result_int() != 200 || p == std::string::npos) return "";
  return b.substr(p + 9, 64);
}

bool NubeDemo::Fallos(const std::string& json) {
  const auto puerto = static_cast<unsigned short>(std::stoi(url_.substr(url_.rfind(':') + 1)));
  auto r = pedirHttp(puerto, "POST", "/_demo/fallos",
                     {{"Host", "127.0.0.1"}}, json);
  return r.result_int() == 200;
}

std::string NubeDemo::Peticiones() {
  const auto puerto = static_cast<unsigned short>(std::stoi(url_.substr(url_.rfind(':') + 1)));
  return pedirHttp(puerto, "GET", "/_demo/peticiones", {{"Host", "127.0.0.1"}}).body();
}

}  // namespace bv::prueba
