#include "http/parametros_cgi.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "http/peticiones.h"
#include "http/salto_a_salto.h"

namespace bv {

namespace {

std::string bajo(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return r;
}

bool nombreAdmitido(std::string_view n) {
  if (n.empty()) return false;
  return std::all_of(n.begin(), n.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string variableHttp(std::string_view nombre) {
  std::string v = "HTTP_";
  for (char c : nombre) {
    v.push_back(c == '-' ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  }
  return v;
}

// The names Connection lists, in small letters: hop-by-hop whatever they are.
std::vector<std::string> nombradosEnPequeno(const CabecerasEntrantes& p) {
  std::vector<std::string> nombrados = nombradosPorConnection(p);
  for (std::string& n : nombrados) n = bajo(n);
  return nombrados;
}

// "host:port" or "[v6]:port" split; the port is empty when there is none.
std::pair<std::string, std::string> anfitrionYPuerto(std::string_view s) {
  if (!s.empty() && s.front() == '[') {
    const std::size_t cierre = s.find(']');
    if (cierre == std::string_view::npos) return {std::string(s), ""};
    std::string_view resto = s.substr(cierre + 1);
    return {std::string(s.substr(1, cierre - 1)),
            resto.size() > 1 && resto.front() == ':' ? std::string(resto.substr(1)) : ""};
  }
  const std::size_t dos = s.rfind(':');
  // A bare IPv6 address has several colons and no port.
  if (dos == std::string_view::npos || s.find(':') != dos) return {std::string(s), ""};
  return {std::string(s.substr(0, dos)), std::string(s.substr(dos + 1))};
}

}  // namespace

fastcgi::ParesCgi parametrosCgi(const CabecerasEntrantes& peticion, std::string_view cliente,
                                const DestinoCgi& destino,
                                std::optional<std::uint64_t> largoCuerpo) {
  fastcgi::ParesCgi pares;
  const auto poner = [&pares](std::string nombre, std::string valor) {
    pares.emplace_back(std::move(nombre), std::move(valor));
  };
  const std::string_view objetivo = vista(peticion.target());
  const std::size_t interrogacion = objetivo.find('?');
  const auto [direccion, puertoCliente] = anfitrionYPuerto(cliente);
  std::string anfitrion, puerto;
  if (auto h = peticion.find(http::field::host); h != peticion.end()) {
    std::tie(anfitrion, puerto) = anfitrionYPuerto(vista(h->value()));
  }

  poner("GATEWAY_INTERFACE", "CGI/1.1");
  poner("SERVER_SOFTWARE", "Brevanto TPV");
  poner("SERVER_PROTOCOL",
        fmt::format("HTTP/{}.{}", peticion.version() / 10, peticion.version() % 10));
  poner("SERVER_NAME", anfitrion);
  poner("SERVER_PORT", puerto.empty() ? "80" : puerto);
  poner("REQUEST_METHOD", std::string(vista(peticion.method_string())));
  poner("REQUEST_URI", std::string(objetivo));
  poner("QUERY_STRING", interrogacion == std::string_view::npos
                            ? std::string()
                            : std::string(objetivo.substr(interrogacion + 1)));
  poner("DOCUMENT_ROOT", std::string(destino.raiz));
  if (destino.nombre.empty()) {
    poner("SCRIPT_NAME", std::string(destino.guion));
  } else {
    poner("SCRIPT_NAME", std::string(destino.nombre));
    std::string ruta = rutaDe(peticion);
    if (!ruta.empty() && ruta != "/" && ruta != destino.nombre) {
      poner("PATH_INFO", std::move(ruta));
    }
  }
  poner("SCRIPT_FILENAME", std::string(destino.raiz) + std::string(destino.guion));
  poner("REMOTE_ADDR", direccion);
  poner("REMOTE_PORT", puertoCliente);
  // php-cgi built to insist on it runs nothing without this, which says a web server
  // (not a visitor calling the program) sent the request.
  poner("REDIRECT_STATUS", "200");

  if (auto t = peticion.find(http::field::content_type); t != peticion.end()) {
    poner("CONTENT_TYPE", std::string(vista(t->value())));
  }
  if (auto l = peticion.find(http::field::content_length); l != peticion.end()) {
    poner("CONTENT_LENGTH", std::string(vista(l->value())));
  } else if (largoCuerpo) {
    poner("CONTENT_LENGTH", std::to_string(*largoCuerpo));
  }

  const std::vector<std::string> nombrados = nombradosEnPequeno(peticion);
  // Repeated headers become one variable, in the order they came; a map keeps the variables
  // in order of name, which PHP does not mind.
  std::map<std::string, std::string> http;
  for (const auto& campo : peticion) {
    const std::string_view nombre = vista(campo.name_string());
    // Expect too: the front door has already answered it.
    if (esDeUnSalto(campo.name()) || campo.name() == http::field::expect) continue;
    if (campo.name() == http::field::content_type || campo.name() == http::field::content_length) {
      continue;
    }
    if (!nombreAdmitido(nombre)) continue;
    const std::string pequeno = bajo(nombre);
    // The forward keeps the first X-Forwarded-For only, with the client appended.
    if (pequeno == "proxy" || pequeno == "x-forwarded-for") continue;
    if (std::find(nombrados.begin(), nombrados.end(), pequeno) != nombrados.end()) continue;
    std::string& valor = http[variableHttp(nombre)];
    if (!valor.empty()) valor += campo.name() == http::field::cookie ? "; " : ", ";
    valor += std::string(vista(campo.value()));
  }
  std::string& reenvio = http["HTTP_X_FORWARDED_FOR"];
  if (auto previo = peticion.find("X-Forwarded-For"); previo != peticion.end()) {
    reenvio = fmt::format("{}, {}", vista(previo->value()), direccion);
  } else {
    reenvio = direccion;
  }
  for (auto& [nombre, valor] : http) poner(nombre, std::move(valor));
  return pares;
}

}  // namespace bv
