/*
 * Parses JSON text and copies single fields into plain variables, turning parse failures into
 * error values. The value from analizarJson is wrapped in a CamposJson, which is then asked for
 * one key at a time. The typed readers find their key through buscar and treat an absent key and
 * null alike, as success with the destination untouched, so the caller's initial values serve as
 * defaults. CamposJson keeps only a reference, so the Json must outlive it.
 */
#include "base/json.h"

#include <fmt/format.h>

#include <limits>

#include "base/plegado.h"

namespace bv {

Resultado<Json> analizarJson(std::string_view texto) {
  if (texto.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return Error("fin inesperado de los datos");
  }
  try {
    return Json::parse(texto);
  } catch (const Json::parse_error& e) {
    // The library counts bytes from 1 and reports the end of input as size + 1: {"a": has 5 bytes
    // and fails at byte 6, so the text was cut short.
    if (e.byte > texto.size()) return Error("fin inesperado de los datos");
    return Error(fmt::format("JSON no válido en el byte {}", e.byte));
  } catch (const std::exception&) {
    return Error("JSON no válido");
  }
}

const Json* CamposJson::buscar(std::string_view clave) const {
  if (!objeto_.is_object()) return nullptr;
  const Json* hallado = nullptr;
  for (const auto& [k, v] : objeto_.items()) {
    // No break, so that a later match replaces an earlier one: with {"Id":1,"ID":2}, "id" gives 2.
    if (igualesSinMayusculas(k, clave)) hallado = &v;
  }
  return hallado;
}

namespace {
Error tipo(std::string_view clave, std::string_view esperado) {
  return Error(fmt::format("el valor de \"{}\" no es {}", clave, esperado));
}
}  // namespace

Hecho CamposJson::Texto(std::string_view clave, std::string& destino) const {
  const Json* v = buscar(clave);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_string()) return tipo(clave, "un texto");
  destino = v->get<std::string>();
  return {};
}

Hecho CamposJson::Entero(std::string_view clave, std::int64_t& destino) const {
  const Json* v = buscar(clave);
  if (v == nullptr || v->is_null()) return {};
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
  // too: -7 is taken here, 7 below.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    destino = v->get<std::int64_t>();
    return {};
  }
  if (v->is_number_unsigned() &&
      v->get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    destino = static_cast<std::int64_t>(v->get<std::uint64_t>());
    return {};
  }
  return tipo(clave, "un número entero");
}

Hecho CamposJson::Entero(std::string_view clave, int& destino) const {
  // Starting from destino means that an absent key writes the same value back.
  std::int64_t v = destino;
  if (auto r = Entero(clave, v); !r) return r;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    return tipo(clave, "un número entero");
  }
  destino = static_cast<int>(v);
  return {};
}

Hecho CamposJson::Logico(std::string_view clave, bool& destino) const {
  const Json* v = buscar(clave);
  if (v == nullptr || v->is_null()) return {};
  if (!v->is_boolean()) return tipo(clave, "verdadero o falso");
  destino = v->get<bool>();
  return {};
}

}  // namespace bv
