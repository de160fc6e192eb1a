/*
 * Sends one request's records over an open blocking socket, then feeds what the socket returns to
 * a record parser until the request's end record arrives. One heap buffer serves both phases,
 * which never overlap: it holds body pieces on the way out, then received bytes. Two callbacks
 * take what the parser finds: output passes through the CGI head parser until the head is whole
 * and then goes straight to the caller, while STDERR fills a capped string. An error at any step
 * returns at once, leaving the socket open in mid-exchange.
 */
#include "http/intercambio_fastcgi.h"

#include <algorithm>
#include <boost/asio/write.hpp>
#include <memory>

#include "http/cabecera_cgi.h"

namespace bv {

namespace {

namespace asio = boost::asio;

// Size of the shared buffer, so it must not be smaller than fastcgi::kMaxContenido, which the body
// callback may fill in one call.
constexpr std::size_t kTrozo = 64 * 1024;

Error cortado(const boost::system::error_code& ec) {
  return Error("FastCGI: la conexión terminó antes del fin de la respuesta (" + ec.message() + ")",
               fastcgiCortado());
}

Hecho escribir(asio::ip::tcp::socket& s, const std::string& datos) {
  boost::system::error_code ec;
  asio::write(s, asio::buffer(datos), ec);
  if (ec) return cortado(ec);
  return {};
}

// The request's records: what goes before the body in one write, then the body in records
// of up to the largest content, then the end of STDIN.
Hecho enviar(asio::ip::tcp::socket& s, const PeticionFastcgi& p, char* buf) {
  std::string salida;
  fastcgi::anadirInicio(salida, p.id, p.mantener);
  fastcgi::anadirParametros(salida, p.id, p.parametros);
  if (p.cuerpo) {
    for (;;) {
      auto n = p.cuerpo(buf, fastcgi::kMaxContenido);
      if (!n) return envolver("FastCGI: el cuerpo de la petición", n.error());
      if (*n == 0) break;
      fastcgi::anadirFlujo(salida, fastcgi::Tipo::Entrada, p.id, std::string_view(buf, *n));
      // Small body pieces gather here instead of costing a write each; begin and parameters leave
      // with the first batch.
      if (salida.size() >= kTrozo) {
        if (Hecho h = escribir(s, salida); !h) return h;
        salida.clear();
      }
    }
  }
  fastcgi::anadirFinDeFlujo(salida, fastcgi::Tipo::Entrada, p.id);
  return escribir(s, salida);
}

}  // namespace

const Error& fastcgiCortado() {
  static const Error e = Error::Centinela("FastCGI: respuesta cortada");
  return e;
}

Resultado<RespuestaFastcgi> intercambiarFastcgi(asio::ip::tcp::socket& s,
                                                const PeticionFastcgi& peticion,
                                                const ReceptorFastcgi& receptor) {
  const std::unique_ptr<char[]> buf(new char[kTrozo]);
  if (Hecho h = enviar(s, peticion, buf.get()); !h) return h.error();

  RespuestaFastcgi respuesta;
  LectorCabeceraCgi cabecera;
  const fastcgi::Receptor receptorRegistros{
      [&](std::string_view trozo) -> Hecho {
        if (!cabecera.Completa()) {
          auto resto = cabecera.Dar(trozo);
          if (!resto) return envolver("FastCGI", resto.error());
          if (!*resto) return {};
          if (receptor.cabeceras) {
            if (Hecho h = receptor.cabeceras(std::move(cabecera.cabeceras())); !h) return h;
          }
          // The piece that completes the head may already carry body: what follows the blank line
          // goes on below.
          trozo = **resto;
        }
        if (trozo.empty() || !receptor.cuerpo) return {};
        return receptor.cuerpo(trozo);
      },
      [&](std::string_view trozo) -> Hecho {
        // The subtraction cannot wrap, since errores never passes kMaxErrores. With 65530 bytes
        // kept, a piece of 10 adds 6 and counts 4 as lost.
        const std::size_t cabe = std::min(trozo.size(), kMaxErrores - respuesta.errores.size());
        respuesta.errores.append(trozo.substr(0, cabe));
        respuesta.erroresPerdidos += trozo.size() - cabe;
        return {};
      }};

  fastcgi::Lector lector(peticion.id);
  while (!lector.Terminado()) {
    boost::system::error_code ec;
    const std::size_t n = s.read_some(asio::buffer(buf.get(), kTrozo), ec);
    // The peer closing also lands here, as eof.
    if (ec) return cortado(ec);
    if (Hecho h = lector.Dar(std::string_view(buf.get(), n), receptorRegistros); !h) {
      return h.error();
    }
  }
  if (!cabecera.Completa()) return Error("FastCGI: respuesta sin cabecera");
  respuesta.fin = lector.fin();
  return respuesta;
}

}  // namespace bv
