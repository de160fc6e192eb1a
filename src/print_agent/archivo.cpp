/*
 * Appends tickets to one file and presents it as a single printer called "Archivo".
 * `impresoraDePrueba` reads both settings from the environment when it makes the object, so a
 * later change of the variables does not reach it.
 */
#include "print_agent/archivo.h"

#include <charconv>
#include <limits>

#include "base/disco.h"
#include "base/entorno.h"

namespace bv {
namespace {

// BV_ANCHO as a decimal integer: an optional sign and digits, nothing else; 0 otherwise.
int leerAncho(std::string_view t) {
  if (t.empty()) return 0;
  bool negativo = false;
  if (t.front() == '+' || t.front() == '-') {
    negativo = t.front() == '-';
    t.remove_prefix(1);
  }
  // `from_chars` takes a minus sign itself, so without this check "+-5" would be read as -5.
  if (t.empty() || t.front() < '0' || t.front() > '9') return 0;
  long long v = 0;
  const auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || fin != t.data() + t.size()) return 0;  // "80mm", "1e3", overflow
  if (negativo) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
}

}  // namespace

Hecho Archivo::Imprimir(const std::string& /*nombre*/, std::string_view datos) {
  // An empty ticket succeeds without touching the file, which is not even created.
  if (datos.empty()) return {};
  return AnexarArchivo(ruta_, datos, 0644);
}

Resultado<std::vector<Impresora>> Archivo::Lista() {
  return std::vector<Impresora>{Impresora{"Archivo", ancho_}};
}

std::string Archivo::Predeterminada() { return "Archivo"; }

std::unique_ptr<Impresoras> impresoraDePrueba() {
  std::string ruta = variable("BV_IMPRESORA_ARCHIVO");
  if (ruta.empty()) return nullptr;
  return std::make_unique<Archivo>(std::move(ruta), leerAncho(variable("BV_ANCHO")));
}

}  // namespace bv
