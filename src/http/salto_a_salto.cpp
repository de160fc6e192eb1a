/*
 * Looks a field code up in a fixed table, and splits Connection values at their commas into owned
 * strings.
 */
#include "http/salto_a_salto.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "base/texto.h"

namespace bv {

namespace http = boost::beast::http;

namespace {

constexpr http::field kSaltoASalto[] = {
    http::field::connection,
    http::field::proxy_connection,
    http::field::keep_alive,
    http::field::proxy_authenticate,
    http::field::proxy_authorization,
    http::field::te,
    http::field::trailer,
    http::field::transfer_encoding,
    http::field::upgrade,
};

}  // namespace

// A name Beast does not know comes as field::unknown, which the table lacks, so the result is
// false.
bool esDeUnSalto(http::field f) {
  return std::find(std::begin(kSaltoASalto), std::end(kSaltoASalto), f) != std::end(kSaltoASalto);
}

std::vector<std::string> nombradosPorConnection(const http::fields& campos) {
  std::vector<std::string> nombrados;
  // Beast keeps fields of equal name side by side, so the first other name ends the walk.
  for (auto it = campos.find(http::field::connection);
       it != campos.end() && it->name() == http::field::connection; ++it) {
    std::string_view lista(it->value().data(), it->value().size());
    while (!lista.empty()) {
      const std::size_t coma = lista.find(',');
      const std::string_view nombre = recortarEspacios(lista.substr(0, coma));
      // Empty items are skipped: "close, , X-A" gives close and X-A.
      if (!nombre.empty()) nombrados.emplace_back(nombre);
      // After the last name coma is npos, and npos + 1 would wrap to 0 and repeat that name
      // forever.
      lista = coma == std::string_view::npos ? std::string_view{} : lista.substr(coma + 1);
    }
  }
  return nombrados;
}

}  // namespace bv
