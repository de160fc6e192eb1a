#include "http/url.h"

#include <curl/curl.h>

#include <memory>

#include "base/texto.h"

namespace bv {
namespace {

struct Liberar {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string parte(CURLU* u, CURLUPart p, unsigned banderas = 0) {
  char* v = nullptr;
  if (curl_url_get(u, p, &v, banderas) != CURLUE_OK || v == nullptr) return {};
  std::string r(v);
  curl_free(v);
  return r;
}

}  // namespace

Resultado<Url> analizarUrl(std::string_view texto) {
  std::unique_ptr<CURLU, Liberar> u(curl_url());
  if (!u) return Error("sin memoria");
  const std::string t(texto);
  const CURLUcode r = curl_url_set(u.get(), CURLUPART_URL, t.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (r != CURLUE_OK) return Error(std::string("dirección no válida: ") + curl_url_strerror(r));
  Url url;
  url.esquema = parte(u.get(), CURLUPART_SCHEME);
  url.esquema = minusculas(url.esquema);
  url.host = parte(u.get(), CURLUPART_HOST);
  if (url.host.empty()) return Error("dirección no válida: sin servidor");
  url.puerto = parte(u.get(), CURLUPART_PORT);
  const std::string efectivo = parte(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  url.puertoEfectivo = efectivo.empty() ? 0 : std::stoi(efectivo);
  return url;
}

std::string_view hostSinCorchetes(std::string_view h) {
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') return h.substr(1, h.size() - 2);
  return h;
}

}  // namespace bv
