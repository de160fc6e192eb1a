// What the HTTP server and the pages read from a request: Beast's parser with the server's
// header limit, the checks every request passes, the path and query, a static file's
// conditional and range headers, and the form fields of the body (URL-encoded or multipart,
// by Content-Type).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include <boost/asio/buffer.hpp>

#include "http/archivo_estatico.h"
#include "http/estatico.h"
#include "http/peticiones.h"
#include "http/servidor.h"

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  std::string_view resto(reinterpret_cast<const char*>(datos), n);
  http::request_parser<http::string_body> lector;
  lector.header_limit(bv::limites::kMaxCabeceras);
  lector.body_limit(1 << 20);
  lector.eager(true);
  boost::beast::error_code ec;
  while (!resto.empty() && !lector.is_done()) {
    const std::size_t usados = lector.put(boost::asio::buffer(resto.data(), resto.size()), ec);
    if (ec == http::error::need_more) break;
    if (ec) return 0;
    if (usados == 0) break;
    resto.remove_prefix(usados);
  }
  if (!lector.is_header_done()) return 0;
  if (!lector.is_done()) {
    lector.put_eof(ec);
    if (ec) ec = {};
  }
  const bv::PeticionEntrante& p = lector.get();
  if (!bv::cabecerasValidas(p.base())) return 0;
  (void)bv::rutaDe(p.base());
  (void)bv::consultaDe(p.base());
  const std::time_t modificado = 1700000000;
  const auto plan =
      bv::planArchivo(p.base(), "text/html; charset=utf-8", 1000, modificado, modificado + 3600);
  // A part of the file never reaches past its end.
  if (plan.desde > 1000 || plan.longitud > 1000 - plan.desde) __builtin_trap();
  (void)bv::tipoDeContenido(bv::rutaDe(p.base()), p.body());
  if (lector.is_done()) (void)bv::formularioDe(p);
  return 0;
}
