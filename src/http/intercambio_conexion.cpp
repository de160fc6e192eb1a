#include "http/intercambio_conexion.h"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <future>
#include <memory>

#include "base/diario.h"
#include "base/plegado.h"
#include "base/texto.h"

namespace bv {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

Resultado<Intercambio::Cuerpo> Intercambio::LeerHasta(std::size_t max) {
  Cuerpo c;
  std::size_t n = 0;
  while (n <= max) {
    if (c.datos.size() == n)
      c.datos.resize(std::min(max + 1, std::max<std::size_t>(2 * n, 16 * 1024)));
    auto leidos = Leer(c.datos.data() + n, c.datos.size() - n);
    if (!leidos) return leidos.error();
    if (*leidos == 0) break;
    n += *leidos;
  }
  c.datos.resize(n);
  c.demasiado = n > max;
  return c;
}

Manejador manejadorCompleto(std::function<RespuestaSaliente(const PeticionEntrante&)> f,
                            std::size_t maxCuerpo) {
  return [f = std::move(f), maxCuerpo](Intercambio& x) {
    const auto texto = [&](http::status estado, std::string mensaje) {
      auto r = respuesta(x.Peticion(), estado, "text/plain; charset=utf-8", std::move(mensaje));
      r.set("X-Content-Type-Options", "nosniff");
      return r;
    };
    auto cuerpo = x.LeerHasta(maxCuerpo);
    if (!cuerpo) {
      (void)x.Responder(texto(http::status::bad_request, "Petición no válida\n"));
      return;
    }
    if (cuerpo->demasiado) {
      (void)x.Responder(texto(http::status::payload_too_large, "Petición demasiado grande\n"));
      return;
    }
    PeticionEntrante p(x.Peticion());
    p.body() = std::move(cuerpo->datos);
    (void)x.Responder(f(p));
  };
}

namespace detalle {
namespace {

Error errorDeRed(const error_code& ec) { return Error("conexión: " + ec.message()); }

}  // namespace

void IntercambioConexion::Reiniciar() {
  const auto& p = c_.Peticion();
  esHead_ = p.method() == http::verb::head;
  pideContinuar_ =
      p.version() >= 11 &&
      igualesSinMayusculas(recortarEspacios(vista(p[http::field::expect])), "100-continue");
  cuerpoLeido_ = c_.Lector().is_done();
  continuar_ = empezada_ = terminada_ = roto_ = cuerpoRoto_ = descartarCuerpo_ = vigilando_ = false;
  cuerpoEnviado_ = false;
  seFue_ = std::stop_source();
  pendiente_.reset();
}

const CabecerasEntrantes& IntercambioConexion::Peticion() const { return c_.Peticion(); }
std::string IntercambioConexion::Cliente() const { return c_.Cliente(); }

// Returns 0 only at the end of the body or when max is 0. The strand writes into `destino` while
// this thread waits, so the buffer must stay valid just for the call.
Resultado<std::size_t> IntercambioConexion::Leer(char* destino, std::size_t max) {
  if (cuerpoLeido_ || max == 0) return std::size_t{0};
  // The interim answer waits for the first read, so a handler that refuses a request by its
  // headers never invites the body. It is tried once, and not after the real answer has begun,
  // since it would land in the middle of it.
  if (!continuar_) {
    continuar_ = true;
    if (pideContinuar_ && !empezada_) {
      static constexpr std::string_view k100 = "HTTP/1.1 100 Continue\r\n\r\n";
      if (auto r = operar([this](auto fin) {
            c_.Plazo(tiempoSinDatos_);
            asio::async_write(c_.Socket(), asio::buffer(k100.data(), k100.size()), std::move(fin));
          });
          !r) {
        return r.error();
      }
    }
  }
  // A read may consume only chunk framing and give no body bytes. Returning that 0 would look like
  // the end, so it reads again.
  for (;;) {
    auto r = operar([this, destino, max](auto fin) {
      auto& lector = c_.Lector();
      auto& cuerpo = lector.get().body();
      cuerpo.data = destino;
      cuerpo.size = max;
      c_.Plazo(tiempoSinDatos_);
      http::async_read_some(c_.Socket(), c_.Entrada(), lector,
                            [this, max, fin = std::move(fin)](error_code ec, std::size_t) mutable {
                              // `need_buffer` only says that the buffer is full. The parser leaves
                              // the free space in `size`: with max = 4096 and 1096 left, 3000
                              // bytes were read.
                              if (ec == http::error::need_buffer) ec = {};
                              fin(ec, max - c_.Lector().get().body().size);
                            });
    });
    if (!r) {
      cuerpoRoto_ = true;
      return r.error();
    }
    if (c_.Lector().is_done()) cuerpoLeido_ = true;
    if (*r > 0 || cuerpoLeido_) return *r;
  }
}

Hecho IntercambioConexion::Responder(RespuestaSaliente r) {
  if (empezada_) return Error("respuesta ya empezada");
  empezada_ = true;
  c_.PrepararCabeceras(r.base());
  if (sinCuerpo(r.result())) {
    r.erase(http::field::content_length);
    r.erase(http::field::transfer_encoding);
  } else {
    r.content_length(r.body().size());
  }
  terminada_ = true;
  // The answer is whole in memory already, and the socket nearly always takes it at once:
  // written from here, it leaves without first waking the connection's I/O thread. Nothing
  // here waits for the strand, so an answer handed over on the strand itself (a forwarded
  // page, a 304 among them) cannot wait for its own thread.
  const std::string cabecera = textoCabecera(r.base());
  if (sinCuerpo(r.result()) || esHead_) r.body().clear();  // HEAD keeps its Content-Length
  const std::size_t enviados = c_.EscribirSinEsperar(cabecera, r.body());
  if (enviados == cabecera.size() + r.body().size()) return {};
  // What the socket did not take (or all of it, after an error or where sockets are not
  // written this way) goes from the strand; the connection goes on once both that write and
  // the handler have ended.
  std::string resto;
  if (enviados > 0) {
    resto = (cabecera + r.body()).substr(enviados);
    r = RespuestaSaliente();
  }
  asio::dispatch(c_.Socket().get_executor(), [this, yo = c_.Retener(), r = std::move(r),
                                              resto = std::move(resto), enviados]() mutable {
    if (c_.Cerrada()) {
      envioFallido_ = true;
      return;
    }
    enviando_ = true;
    c_.Plazo(tiempoSinDatos_);
    const auto escrito = [this, yo](error_code ec, std::size_t) {
      c_.SinPlazo();
      enviando_ = false;
      respuesta_.reset();
      restoRespuesta_.clear();
      if (ec) envioFallido_ = true;
      if (alTerminar_) terminado(*std::exchange(alTerminar_, std::nullopt));
    };
    if (enviados > 0) {
      restoRespuesta_ = std::move(resto);
      asio::async_write(c_.Socket(), asio::buffer(restoRespuesta_), escrito);
    } else {
      respuesta_.emplace(std::move(r));
      http::async_write(c_.Socket(), *respuesta_, escrito);
    }
  });
  return {};
}

Hecho IntercambioConexion::Empezar(CabecerasSalientes c) {
  if (empezada_) return Error("respuesta ya empezada");
  empezada_ = true;
  if (sinCuerpo(c.result())) {
    c.erase(http::field::content_length);
    c.erase(http::field::transfer_encoding);
  }
  c_.PrepararCabeceras(c);
  if (sinCuerpo(c.result()) || esHead_) {
    descartarCuerpo_ = true;
    return escribirCabeceras(std::move(c));
  }
  flujoSalida_.emplace(std::move(c));
  auto& m = *flujoSalida_;
  if (m.has_content_length()) {
    const auto largo = vista(m[http::field::content_length]);
    std::uint64_t v = 0;
    if (!leerNumero(largo, v)) {
      // Begun, so no 500 follows, but nothing of it can go out: the connection ends.
      flujoSalida_.reset();
      roto_ = true;
      return Error("Content-Length no válido");
    }
    pendiente_ = v;
  } else if (m.version() >= 11) {
    m.chunked(true);
  } else {
    m.set(http::field::connection, "close");
    c_.CerrarAlTerminar();
  }
  m.body().data = nullptr;
  m.body().more = true;
  // The headers leave with the first piece of the body (or the end): one write and one
  // wait fewer for every streamed answer.
  serializador_.emplace(m);
  return {};
}

Hecho IntercambioConexion::Escribir(std::string_view trozo) {
  if (!empezada_ || terminada_ || roto_) return Error("no hay respuesta abierta");
  if (descartarCuerpo_ || trozo.empty()) return {};
  if (pendiente_ && trozo.size() > *pendiente_)
    return Error("cuerpo más largo que su Content-Length");
  if (pendiente_) *pendiente_ -= trozo.size();
  // The piece that completes a Content-Length ends the message too, so that `Terminar`
  // has nothing left to wait for.
  const bool ultimo = pendiente_ && *pendiente_ == 0;
  if (auto r = escribirTrozo(trozo.data(), trozo.size(), !ultimo); !r) return r;
  cuerpoEnviado_ = ultimo;
  return {};
}

Hecho IntercambioConexion::Terminar() {
  if (!empezada_ || terminada_ || roto_) return Error("no hay respuesta abierta");
  if (descartarCuerpo_) {
    terminada_ = true;
    return {};
  }
  if (pendiente_ && *pendiente_ > 0) return Error("cuerpo más corto que su Content-Length");
  if (auto r = cuerpoEnviado_ ? Hecho() : escribirTrozo(nullptr, 0, false); !r) return r;
  terminada_ = true;
  return {};
}

std::stop_token IntercambioConexion::SeFue() {
  if (!vigilando_) {
    vigilando_ = true;
    asio::dispatch(c_.Socket().get_executor(),
                   [this, yo = c_.Retener(), fuente = seFue_] { vigilarCierre(fuente); });
  }
  return seFue_.get_token();
}

template <typename F>
Resultado<std::size_t> IntercambioConexion::operar(F iniciar) {
  auto promesa = std::make_shared<std::promise<std::pair<error_code, std::size_t>>>();
  auto futuro = promesa->get_future();
  asio::dispatch(c_.Socket().get_executor(),
                 [this, yo = c_.Retener(), promesa, iniciar = std::move(iniciar)]() mutable {
                   if (c_.Cerrada()) {
                     promesa->set_value({asio::error::operation_aborted, 0});
                     return;
                   }
                   iniciar(Fin([this, yo, promesa](error_code ec, std::size_t n) {
                     c_.SinPlazo();
                     promesa->set_value({ec, n});
                   }));
                 });
  try {
    const auto [ec, n] = futuro.get();
    if (ec) {
      roto_ = true;
      return errorDeRed(ec);
    }
    return n;
  } catch (const std::future_error&) {
    roto_ = true;
    return Error("conexión cerrada");
  }
}

// Strand. The watch holds the connection only weakly, so an idle connection still ends,
// and it fires the source of the request it was started for, never a later one's.
void IntercambioConexion::vigilarCierre(std::stop_source fuente) {
  if (c_.Cerrada()) {
    fuente.request_stop();
    return;
  }
  c_.Socket().async_wait(tcp::socket::wait_read, [this, w = std::weak_ptr<void>(c_.Retener()),
                                                  fuente](error_code ec) mutable {
    const auto yo = w.lock();
    if (!yo || ec) {
      fuente.request_stop();
      return;
    }
    char c;
    c_.Socket().non_blocking(true, ec);
    if (!ec) c_.Socket().receive(asio::buffer(&c, 1), tcp::socket::message_peek, ec);
    if (ec && ec != asio::error::would_block) fuente.request_stop();
  });
}

Hecho IntercambioConexion::escribirCabeceras(CabecerasSalientes c) {
  // The serializer refers to this message, so both are members and last until `terminado`.
  cabecerasSolas_.emplace(std::move(c));
  auto hecho = operar([this](auto fin) {
    c_.Plazo(tiempoSinDatos_);
    serializadorVacio_.emplace(*cabecerasSolas_);
    http::async_write_header(c_.Socket(), *serializadorVacio_, std::move(fin));
  });
  if (!hecho) return hecho.error();
  return {};
}

Hecho IntercambioConexion::escribirTrozo(const char* datos, std::size_t n, bool mas) {
  auto hecho = operar([this, datos, n, mas](auto fin) {
    auto& cuerpo = flujoSalida_->body();
    cuerpo.data = const_cast<char*>(datos);
    cuerpo.size = n;
    cuerpo.more = mas;
    c_.Plazo(tiempoSinDatos_);
    http::async_write(c_.Socket(), *serializador_,
                      [fin = std::move(fin)](error_code ec, std::size_t t) mutable {
                        if (ec == http::error::need_buffer) ec = {};
                        fin(ec, t);
                      });
  });
  if (!hecho) return hecho.error();
  return {};
}

void IntercambioConexion::Atender(const Manejador& m) {
  try {
    m(*this);
  } catch (const std::exception& ex) {
    Registrar("servidor HTTP: error inesperado en {}: {}", vista(Peticion().target()), ex.what());
  } catch (...) {
    Registrar("servidor HTTP: error inesperado en {}", vista(Peticion().target()));
  }
  if (!empezada_ && !roto_) {
    auto r = respuesta(Peticion(), http::status::internal_server_error, "text/plain; charset=utf-8",
                       "Error interno\n");
    r.keep_alive(false);
    (void)Responder(std::move(r));
  }
  flujoSalida_.reset();
  serializador_.reset();
  const bool seguir = terminada_ && !roto_ && !cuerpoRoto_;
  asio::dispatch(c_.Socket().get_executor(), [this, yo = c_.Retener(), seguir] {
    if (enviando_) {
      alTerminar_ = seguir;  // the answer's write goes on with it
      return;
    }
    terminado(seguir);
  });
}

// Strand, after the handler and the answer's write.
void IntercambioConexion::terminado(bool seguir) {
  serializadorVacio_.reset();
  cabecerasSolas_.reset();
  if (std::exchange(envioFallido_, false)) seguir = false;
  c_.Respondida(seguir);
}

}  // namespace detalle
}  // namespace bv
