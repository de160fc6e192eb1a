/*
 * Tells which statuses go without a body and turns an answer's head into text: status line,
 * fields, blank line.
 */
#include "http/cauce.h"

namespace bv::detalle {

bool sinCuerpo(http::status s) {
  return http::to_status_class(s) == http::status_class::informational ||
         s == http::status::no_content || s == http::status::not_modified;
}

std::string textoCabecera(const CabecerasSalientes& c) {
  std::string t;
  t.reserve(256);
  t += "HTTP/";
  // Beast holds the version as major times ten plus minor, so 11 comes out as "1.1".
  t += static_cast<char>('0' + c.version() / 10);
  t += '.';
  t += static_cast<char>('0' + c.version() % 10);
  t += ' ';
  t += std::to_string(c.result_int());
  t += ' ';
  const auto razon = c.reason();
  t += vista(razon.empty() ? http::obsolete_reason(c.result()) : razon);
  t += "\r\n";
  anadirCampos(t, c);
  t += "\r\n";
  return t;
}

void anadirCampos(std::string& t, const CabecerasSalientes& c) {
  // A name inserted twice yields two lines, not one joined value.
  for (const auto& f : c) {
    t += vista(f.name_string());
    t += ": ";
    t += vista(f.value());
    t += "\r\n";
  }
}

}  // namespace bv::detalle
