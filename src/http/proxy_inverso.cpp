#include "http/proxy_inverso.h"

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/texto.h"
#include "http/peticiones.h"

namespace bv {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// What one hop may carry and the next must not see.
constexpr http::field kSaltoASalto[] = {
    http::field::connection,         http::field::proxy_connection, http::field::keep_alive,
    http::field::proxy_authenticate, http::field::proxy_authorization, http::field::te,
    http::field::trailer,            http::field::transfer_encoding, http::field::upgrade,
};

template <bool EsPeticion>
void quitarSaltoASalto(http::header<EsPeticion>& h) {
  // Headers that Connection names are hop-by-hop too, whatever their name.
  std::vector<std::string> nombrados;
  for (auto it = h.find(http::field::connection); it != h.end() && it->name() == http::field::connection; ++it) {
    std::string_view lista = vista(it->value());
    while (!lista.empty()) {
      const std::size_t coma = lista.find(',');
      const std::string_view nombre = recortarEspacios(lista.substr(0, coma));
      if (!nombre.empty()) nombrados.emplace_back(nombre);
      lista = coma == std::string_view::npos ? std::string_view{} : lista.substr(coma + 1);
    }
  }
  for (const std::string& n : nombrados) h.erase(n);
  for (http::field f : kSaltoASalto) h.erase(f);
}

constexpr std::size_t kTrozo = 64 * 1024;
constexpr const char* kReenviadoPara = "X-Forwarded-For";

}  // namespace

std::string direccionSinPuerto(std::string_view cliente) {
  if (!cliente.empty() && cliente.front() == '[') {
    const std::size_t cierre = cliente.find(']');
    return std::string(cliente.substr(1, cierre == std::string_view::npos ? std::string_view::npos : cierre - 1));
  }
  const std::size_t dos = cliente.find(':');
  // More than one colon without brackets is a bare IPv6 address: nothing to cut.
  if (dos == std::string_view::npos || cliente.find(':', dos + 1) != std::string_view::npos) {
    return std::string(cliente);
  }
  return std::string(cliente.substr(0, dos));
}

ResultadoProxy reenviar(Intercambio& x, unsigned short puerto, std::string_view textoError,
                        const std::function<bool()>& murio) {
  auto sinBackend = [&] {
    if (x.Empezada()) return ResultadoProxy::Cortado;
    (void)x.Responder(textoPlano(x.Peticion(), http::status::bad_gateway, textoError));
    return ResultadoProxy::SinBackend;
  };

  const CabecerasEntrantes& entrada = x.Peticion();
  http::request<http::empty_body> salida{CabecerasEntrantes(entrada)};
  quitarSaltoASalto(salida.base());
  // The front door has already answered any "100 Continue"; the backend gets the body at once.
  salida.erase(http::field::expect);
  salida.version(11);
  const std::string cliente = direccionSinPuerto(x.Cliente());
  if (auto previo = entrada.find(kReenviadoPara); previo != entrada.end()) {
    salida.set(kReenviadoPara, fmt::format("{}, {}", vista(previo->value()), cliente));
  } else {
    salida.set(kReenviadoPara, cliente);
  }
  const bool cuerpo = x.TieneCuerpo();
  const bool troceado = cuerpo && entrada.find(http::field::content_length) == entrada.end();
  if (troceado) salida.set(http::field::transfer_encoding, "chunked");

  // One per handler thread, kept: a context of its own for each request would cost the
  // system's poller set up and torn down every time.
  thread_local asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), puerto), ec);
  if (ec) return sinBackend();
  s.set_option(tcp::no_delay(true), ec);

  http::request_serializer<http::empty_body> serie{salida};
  http::write_header(s, serie, ec);
  if (ec) return sinBackend();

  // The handler thread's own buffers, kept from one request to the next: allocating and
  // clearing 128 KiB for each page cost more than the page's headers.
  thread_local std::vector<char> buf;
  if (buf.size() < kTrozo) buf.resize(kTrozo);
  if (cuerpo) {
    for (;;) {
      auto n = x.Leer(buf.data(), buf.size());
      if (!n) return ResultadoProxy::Cortado;  // the client's body broke: nothing to forward
      if (*n == 0) break;
      if (troceado) {
        const std::string marco = fmt::format("{:x}\r\n", *n);
        const std::array<asio::const_buffer, 3> partes{asio::buffer(marco), asio::buffer(buf.data(), *n),
                                                       asio::buffer("\r\n", 2)};
        asio::write(s, partes, ec);
      } else {
        asio::write(s, asio::buffer(buf.data(), *n), ec);
      }
      if (ec) return sinBackend();
    }
    if (troceado) {
      asio::write(s, asio::buffer("0\r\n\r\n", 5), ec);
      if (ec) return sinBackend();
    }
  }

  thread_local boost::beast::flat_buffer entradaBackend;
  entradaBackend.clear();
  // Beast reads as much as the buffer holds, and an empty one holds 512 bytes: a page would
  // come in thirty reads.
  entradaBackend.reserve(kTrozo);
  std::optional<http::response_parser<http::buffer_body>> p;
  do {  // informational answers are the backend's business, not the client's
    p.emplace();
    p->body_limit(boost::none);
    p->header_limit(static_cast<std::uint32_t>(limites::kMaxCabeceras));
    if (entrada.method() == http::verb::head) p->skip(true);
    http::read_header(s, entradaBackend, *p, ec);
    if (ec) return sinBackend();
  } while (p->get().result_int() / 100 == 1);

  const bool hastaElCierre = !p->is_done() && !p->chunked() && !p->content_length().has_value();
  const auto cortadaPorSuMuerte = [&] { return hastaElCierre && murio && murio(); };
  CabecerasSalientes cabeceras = p->get().base();
  quitarSaltoASalto(cabeceras);
  // Most pages fit in one buffer: read that much first, and an answer that is already whole
  // goes out in one piece with its length, which saves the client's connection a round of
  // waits between threads for each piece and for the end.
  std::size_t primeros = 0;
  if (!p->is_done()) {
    p->get().body().data = buf.data();
    p->get().body().size = buf.size();
    http::read(s, entradaBackend, *p, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return sinBackend();
    primeros = buf.size() - p->get().body().size;
  }
  if (p->is_done() && entrada.method() != http::verb::head) {
    if (cortadaPorSuMuerte()) return sinBackend();
    RespuestaSaliente entera(std::move(cabeceras));
    entera.body().assign(buf.data(), primeros);
    (void)x.Responder(std::move(entera));
    return ResultadoProxy::Completo;
  }
  if (!x.Empezar(std::move(cabeceras))) return ResultadoProxy::Cortado;
  if (primeros > 0 && !x.Escribir(std::string_view(buf.data(), primeros))) return ResultadoProxy::Cortado;
  while (!p->is_done()) {
    p->get().body().data = buf.data();
    p->get().body().size = buf.size();
    http::read(s, entradaBackend, *p, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return ResultadoProxy::Cortado;
    const std::size_t n = buf.size() - p->get().body().size;
    if (n > 0 && !x.Escribir(std::string_view(buf.data(), n))) return ResultadoProxy::Cortado;
  }
  if (cortadaPorSuMuerte()) return ResultadoProxy::Cortado;  // no last piece: the client sees the cut
  if (!x.Terminar()) return ResultadoProxy::Cortado;
  return ResultadoProxy::Completo;
}

}  // namespace bv
