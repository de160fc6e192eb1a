/*
 * Works out where the package keeps its PHP, and runs one application script at a time as a child
 * process, handing back its output and outcome.
 */
#include "local_pos/php.h"

#include <filesystem>

#include "base/proceso.h"
#include "base/programa.h"
#include "base/rutas.h"
#include "local_pos/aplicacion.h"

namespace bv {

std::string Php::programa() const { return unirRuta(unirRuta(prog_, "php"), ejecutable("php")); }
std::string Php::cgi() const {
  std::string p = unirRuta(unirRuta(prog_, "php"), ejecutable("php-cgi"));
  std::error_code ec;
  // A failed look goes into ec instead of throwing, and counts as no php-cgi.
  if (!std::filesystem::is_regular_file(ruta(p), ec)) return {};
  return p;
}

std::string Php::ini() const { return unirRuta(unirRuta(prog_, "php"), "php.ini"); }

Php::SalidaScript Php::Script(const std::string& script, const std::string& entrada) const {
  const size_t espacio = script.find(' ');
  Orden o;
  o.programa = programa();
  // Without a space, espacio is npos and substr takes the whole text as the script.
  o.args = {"-c", ini(), unirRuta(app_.app(), script.substr(0, espacio))};
  if (espacio != std::string::npos) o.args.push_back(script.substr(espacio + 1));
  o.carpeta = app_.app();
  o.entorno = app_.Entorno();
  o.entrada = Entrada::Texto;
  o.textoEntrada = entrada;
  o.salida = Salida::Capturada;
  ocultar(o);
  Corrida c = ejecutar(o);
  return {std::move(c.texto), std::move(c.resultado)};
}

}  // namespace bv
