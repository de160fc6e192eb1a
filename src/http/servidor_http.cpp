#include "http/servidor_http.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <future>
#include <limits>
#include <list>
#include <new>
#include <system_error>
#include <vector>

#include "base/descriptores.h"
#include "base/diario.h"
#include "base/plegado.h"
#include "base/reloj.h"
#include "base/sigpipe.h"
#include "base/texto.h"
#include "http/archivo_envio.h"
#include "http/archivo_estatico.h"
#include "http/estatico.h"
#include "http/manejadores.h"
#include "http/proxy_inverso.h"

namespace bv {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using boost::system::error_code;

RespuestaSaliente respuesta(const CabecerasEntrantes& p, http::status estado, std::string tipo,
                            std::string cuerpo) {
  RespuestaSaliente r{estado, p.version()};
  if (!tipo.empty()) r.set(http::field::content_type, tipo);
  r.body() = std::move(cuerpo);
  return r;
}

// What every server refuses: a second Host, Origin or Content-Length (which one would a
// check read, and which one would the application?), and a transfer coding other than
// chunked, whose body could not be told from the next request.
bool cabecerasValidas(const CabecerasEntrantes& p) {
  for (auto campo : {http::field::host, http::field::origin, http::field::content_length}) {
    if (p.count(campo) > 1) return false;
  }
  if (p.count(http::field::transfer_encoding) > 0) {
    if (p.count(http::field::transfer_encoding) != 1 || p.count(http::field::content_length) != 0) return false;
    if (!igualesSinMayusculas(recortarEspacios(vista(p[http::field::transfer_encoding])), "chunked")) return false;
  }
  return true;
}

Resultado<Intercambio::Cuerpo> Intercambio::LeerHasta(std::size_t max) {
  Cuerpo c;
  std::size_t n = 0;
  while (n <= max) {
    if (c.datos.size() == n) c.datos.resize(std::min(max + 1, std::max<std::size_t>(2 * n, 16 * 1024)));
    auto leidos = Leer(c.datos.data() + n, c.datos.size() - n);
    if (!leidos) return leidos.error();
    if (*leidos == 0) break;
    n += *leidos;
  }
  c.datos.resize(n);
  c.demasiado = n > max;
  return c;
}

Manejador manejadorCompleto(std::function<RespuestaSaliente(const PeticionEntrante&)> f, std::size_t maxCuerpo) {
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

namespace {

class Sesion;

}  // namespace

struct ServidorHttp::Estado {
  Estado(std::unique_ptr<Escucha> e, Manejador m, Opciones o, ArchivoDirecto a, ReenvioDirecto r)
      : escucha(std::move(e)),
        ioc(escucha->Contexto()),
        manejador(std::move(m)),
        archivos(std::move(a)),
        reenvio(std::move(r)),
        op(o),
        manejadores(std::make_shared<detalle::Manejadores>(o.maxManejadores, limites::kHiloOcioso)),
        esperaAceptar(std::in_place, ioc) {}

  void aceptar();
  void nueva(tcp::socket s);
  void alta(const std::shared_ptr<Sesion>& s);
  void baja(std::list<std::weak_ptr<Sesion>>::iterator it);

  std::unique_ptr<Escucha> escucha;
  asio::io_context& ioc;  // the listener's, run by the thread in `Servir`
  // One more context per further I/O thread, each run by its thread alone; connections are
  // spread over all of them. A connection's whole life is on one thread, so its steps never
  // hand work from one I/O thread to another. Set up by `Servir` before the first accept,
  // then left alone until the destructor.
  std::vector<std::unique_ptr<asio::io_context>> otros;
  std::size_t turno = 0;  // the listener's thread only
  asio::io_context& contextoNuevo() {
    const std::size_t n = turno++ % (otros.size() + 1);
    return n == 0 ? ioc : *otros[n - 1];
  }
  const Manejador manejador;
  const ArchivoDirecto archivos;
  const ReenvioDirecto reenvio;
  const Opciones op;
  const std::shared_ptr<detalle::Manejadores> manejadores;
  std::optional<asio::steady_timer> esperaAceptar;  // I/O threads only
  std::weak_ptr<Estado> yo;

  mutable std::mutex conexiones_mu;  // guards the fields below
  std::condition_variable sinConexiones;
  std::list<std::weak_ptr<Sesion>> conexiones;
  std::size_t abiertas = 0;
  bool parado = false;
  bool enPausa = false;  // accepting waits for a connection to end
  bool sirviendo = false;
};

namespace {

bool esFinDeConexion(const error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor ||
         ec == asio::error::shut_down || ec == asio::error::broken_pipe ||
         ec == http::error::partial_message;
}

bool sinCuerpo(http::status s) {
  return http::to_status_class(s) == http::status_class::informational || s == http::status::no_content ||
         s == http::status::not_modified;
}

// Whether an answer's own Connection header lets the connection stay open.
bool mantiene(const CabecerasSalientes& c) {
  const auto it = c.find(http::field::connection);
  if (it == c.end()) return true;  // the request decides
  bool cierra = false, sigue = false;
  for (const auto& t : http::token_list{it->value()}) {
    if (beast::iequals(t, "close")) cierra = true;
    if (beast::iequals(t, "keep-alive")) sigue = true;
  }
  return !cierra && (c.version() >= 11 || sigue);
}

constexpr std::size_t kTrozoArchivo = 64 * 1024;

// An answer's head as beast's serializer writes it, for the answers served from files,
// which send it themselves.
std::string textoCabecera(const CabecerasSalientes& c) {
  std::string t;
  t.reserve(256);
  t += "HTTP/";
  t += static_cast<char>('0' + c.version() / 10);
  t += '.';
  t += static_cast<char>('0' + c.version() % 10);
  t += ' ';
  t += std::to_string(c.result_int());
  t += ' ';
  const auto razon = c.reason();
  t += vista(razon.empty() ? http::obsolete_reason(c.result()) : razon);
  t += "\r\n";
  for (const auto& f : c) {
    t += vista(f.name_string());
    t += ": ";
    t += vista(f.value());
    t += "\r\n";
  }
  t += "\r\n";
  return t;
}

Error errorDeRed(const error_code& ec) { return Error("conexión: " + ec.message()); }

// Deadlines are read from the process's real clock: Asio's steady_timer waits on the same
// one, so a fake clock could not move them.
constexpr Monotono kNunca = Monotono::max();

// One connection: reads requests, hands each to a handler thread, and carries out that
// handler's reads and writes on its strand. Its I/O state is touched only on the strand;
// the handler thread waits for each operation it asks for, so there is one at a time. The
// one exception is a whole answer, which the handler thread writes into the socket itself
// under descriptor_mu_ while nothing else writes (see Responder).
class Sesion final : public std::enable_shared_from_this<Sesion>, public Intercambio {
 public:
  Sesion(std::shared_ptr<ServidorHttp::Estado> e, tcp::socket s)
      : e_(std::move(e)), socket_(std::move(s)), temporizador_(socket_.get_executor()) {
    error_code ec;
    const auto punto = socket_.remote_endpoint(ec);
    if (!ec) cliente_ = punto.address().to_string() + ":" + std::to_string(punto.port());
  }
  ~Sesion() override {
    if (alta_) e_->baja(*alta_);
  }

  void Iniciar(std::list<std::weak_ptr<Sesion>>::iterator alta) {
    alta_ = alta;
    asio::dispatch(socket_.get_executor(), [yo = shared_from_this()] { yo->siguientePeticion(); });
  }
  // Any thread: every pending operation ends with an error, and nothing new starts.
  void Cerrar() {
    asio::post(socket_.get_executor(), [yo = shared_from_this()] { yo->cerrar(); });
  }

  // Intercambio, on the handler thread.
  const CabecerasEntrantes& Peticion() const override { return lector_->get().base(); }
  std::string Cliente() const override { return cliente_; }
  bool TieneCuerpo() const override { return !cuerpoLeido_; }

  Resultado<std::size_t> Leer(char* destino, std::size_t max) override {
    if (cuerpoLeido_ || max == 0) return std::size_t{0};
    if (!continuar_) {
      continuar_ = true;
      if (pideContinuar_ && !empezada_) {
        static constexpr std::string_view k100 = "HTTP/1.1 100 Continue\r\n\r\n";
        if (auto r = operar([this](auto fin) {
              plazo(e_->op.tiempoSinDatos);
              asio::async_write(socket_, asio::buffer(k100.data(), k100.size()), std::move(fin));
            });
            !r) {
          return r.error();
        }
      }
    }
    for (;;) {
      auto r = operar([this, destino, max](auto fin) {
        auto& cuerpo = lector_->get().body();
        cuerpo.data = destino;
        cuerpo.size = max;
        plazo(e_->op.tiempoSinDatos);
        http::async_read_some(socket_, buffer_, *lector_,
                              [this, max, fin = std::move(fin)](error_code ec, std::size_t) mutable {
                                if (ec == http::error::need_buffer) ec = {};
                                fin(ec, max - lector_->get().body().size);
                              });
      });
      if (!r) {
        cuerpoRoto_ = true;
        return r.error();
      }
      if (lector_->is_done()) cuerpoLeido_ = true;
      if (*r > 0 || cuerpoLeido_) return *r;
    }
  }

  Hecho Responder(RespuestaSaliente r) override {
    if (empezada_) return Error("respuesta ya empezada");
    empezada_ = true;
    prepararCabeceras(r.base());
    if (sinCuerpo(r.result())) {
      r.erase(http::field::content_length);
      r.erase(http::field::transfer_encoding);
    } else {
      r.content_length(r.body().size());
    }
    terminada_ = true;
    // The answer is whole in memory already, and the socket nearly always takes it at once:
    // written from here, it leaves without first waking the connection's I/O thread. The
    // descriptor's lock keeps the strand from closing the socket meanwhile. Nothing here
    // waits for the strand, so an answer handed over on the strand itself (a forwarded page,
    // a 304 among them) cannot wait for its own thread.
    const std::string cabecera = textoCabecera(r.base());
    if (sinCuerpo(r.result()) || esHead_) r.body().clear();  // HEAD keeps its Content-Length
    std::size_t enviados = 0;
    {
      std::lock_guard l(descriptor_mu_);
      if (!cerrada_) {
        auto n = ArchivoEnvio::EnviarSinEsperar(socket_.native_handle(), cabecera, r.body(), false);
        if (n && *n) enviados = **n;
      }
    }
    if (enviados == cabecera.size() + r.body().size()) return {};
    // What the socket did not take (or all of it, after an error or where sockets are not
    // written this way) goes from the strand; the connection goes on once both that write and
    // the handler have ended.
    std::string resto;
    if (enviados > 0) {
      resto = (cabecera + r.body()).substr(enviados);
      r = RespuestaSaliente();
    }
    asio::dispatch(socket_.get_executor(), [yo = shared_from_this(), r = std::move(r), resto = std::move(resto),
                                           enviados]() mutable {
      if (yo->cerrada_) {
        yo->envioFallido_ = true;
        return;
      }
      yo->enviando_ = true;
      yo->plazo(yo->e_->op.tiempoSinDatos);
      const auto escrito = [yo](error_code ec, std::size_t) {
        yo->vence_ = kNunca;
        yo->enviando_ = false;
        yo->respuesta_.reset();
        yo->restoRespuesta_.clear();
        if (ec) yo->envioFallido_ = true;
        if (yo->alTerminar_) yo->respondida(*std::exchange(yo->alTerminar_, std::nullopt));
      };
      if (enviados > 0) {
        yo->restoRespuesta_ = std::move(resto);
        asio::async_write(yo->socket_, asio::buffer(yo->restoRespuesta_), escrito);
      } else {
        yo->respuesta_.emplace(std::move(r));
        http::async_write(yo->socket_, *yo->respuesta_, escrito);
      }
    });
    return {};
  }

  Hecho Empezar(CabecerasSalientes c) override {
    if (empezada_) return Error("respuesta ya empezada");
    empezada_ = true;
    if (sinCuerpo(c.result())) {
      c.erase(http::field::content_length);
      c.erase(http::field::transfer_encoding);
    }
    prepararCabeceras(c);
    if (sinCuerpo(c.result()) || esHead_) {
      descartarCuerpo_ = true;
      return escribirCabeceras(std::move(c), [] {});
    }
    flujoSalida_.emplace(std::move(c));
    auto& m = *flujoSalida_;
    if (m.has_content_length()) {
      const auto largo = vista(m[http::field::content_length]);
      std::uint64_t v = 0;
      if (std::from_chars(largo.data(), largo.data() + largo.size(), v).ptr != largo.data() + largo.size()) {
        return Error("Content-Length no válido");
      }
      pendiente_ = v;
    } else if (m.version() >= 11) {
      m.chunked(true);
    } else {
      m.set(http::field::connection, "close");
      seguir_ = false;
    }
    m.body().data = nullptr;
    m.body().more = true;
    // The headers leave with the first piece of the body (or the end): one write and one
    // wait fewer for every streamed answer.
    serializador_.emplace(m);
    return {};
  }

  Hecho Escribir(std::string_view trozo) override {
    if (!empezada_ || terminada_) return Error("no hay respuesta abierta");
    if (descartarCuerpo_ || trozo.empty()) return {};
    if (pendiente_ && trozo.size() > *pendiente_) return Error("cuerpo más largo que su Content-Length");
    if (pendiente_) *pendiente_ -= trozo.size();
    // The piece that completes a Content-Length ends the message too, so that `Terminar`
    // has nothing left to wait for.
    const bool ultimo = pendiente_ && *pendiente_ == 0;
    if (auto r = escribirTrozo(trozo.data(), trozo.size(), !ultimo); !r) return r;
    cuerpoEnviado_ = ultimo;
    return {};
  }

  Hecho Terminar() override {
    if (!empezada_ || terminada_) return Error("no hay respuesta abierta");
    if (descartarCuerpo_) {
      terminada_ = true;
      return {};
    }
    if (pendiente_ && *pendiente_ > 0) return Error("cuerpo más corto que su Content-Length");
    if (auto r = cuerpoEnviado_ ? Hecho() : escribirTrozo(nullptr, 0, false); !r) return r;
    terminada_ = true;
    return {};
  }

  bool Empezada() const override { return empezada_; }

  std::stop_token SeFue() override {
    if (!vigilando_) {
      vigilando_ = true;
      asio::dispatch(socket_.get_executor(), [yo = shared_from_this(), fuente = seFue_] { yo->vigilarCierre(fuente); });
    }
    return seFue_.get_token();
  }

 private:
  // Completion of an operation: the error and a count of bytes.
  using Fin = std::function<void(error_code, std::size_t)>;

  // Starts an operation on the strand and waits for its end (handler thread).
  template <typename F>
  Resultado<std::size_t> operar(F iniciar) {
    auto promesa = std::make_shared<std::promise<std::pair<error_code, std::size_t>>>();
    auto futuro = promesa->get_future();
    asio::dispatch(socket_.get_executor(), [yo = shared_from_this(), promesa, iniciar = std::move(iniciar)]() mutable {
      if (yo->cerrada_) {
        promesa->set_value({asio::error::operation_aborted, 0});
        return;
      }
      iniciar(Fin([yo, promesa](error_code ec, std::size_t n) {
        yo->vence_ = kNunca;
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
  void vigilarCierre(std::stop_source fuente) {
    if (cerrada_) {
      fuente.request_stop();
      return;
    }
    socket_.async_wait(tcp::socket::wait_read, [w = weak_from_this(), fuente](error_code ec) mutable {
      auto yo = w.lock();
      if (!yo || ec) {
        fuente.request_stop();
        return;
      }
      char c;
      yo->socket_.non_blocking(true, ec);
      if (!ec) yo->socket_.receive(asio::buffer(&c, 1), tcp::socket::message_peek, ec);
      if (ec && ec != asio::error::would_block) fuente.request_stop();
    });
  }

  // Version and keep-alive of an answer: it follows the request, and a body left unread
  // means closing afterwards.
  void prepararCabeceras(CabecerasSalientes& c) {
    c.version(Peticion().version());
    const bool seguir = lector_->get().keep_alive() && mantiene(c) && lector_->is_done();
    if (!seguir) {
      c.set(http::field::connection, "close");
    } else if (c.version() < 11) {
      c.set(http::field::connection, "keep-alive");
    }
    seguir_ = seguir;
  }

  template <typename Luego>
  Hecho escribirCabeceras(CabecerasSalientes c, Luego luego) {
    cabecerasSolas_.emplace(std::move(c));
    auto hecho = operar([this](auto fin) {
      plazo(e_->op.tiempoSinDatos);
      serializadorVacio_.emplace(*cabecerasSolas_);
      http::async_write_header(socket_, *serializadorVacio_, std::move(fin));
    });
    if (!hecho) return hecho.error();
    luego();
    return {};
  }

  Hecho escribirTrozo(const char* datos, std::size_t n, bool mas) {
    auto hecho = operar([this, datos, n, mas](auto fin) {
      auto& cuerpo = flujoSalida_->body();
      cuerpo.data = const_cast<char*>(datos);
      cuerpo.size = n;
      cuerpo.more = mas;
      plazo(e_->op.tiempoSinDatos);
      http::async_write(socket_, *serializador_, [fin = std::move(fin)](error_code ec, std::size_t t) mutable {
        if (ec == http::error::need_buffer) ec = {};
        fin(ec, t);
      });
    });
    if (!hecho) return hecho.error();
    return {};
  }

  // Strand: the next request of the connection, after an idle wait when nothing of it has
  // arrived yet.
  void siguientePeticion() {
    if (cerrada_) return;
    lector_.emplace();
    lector_->header_limit(limites::kMaxCabeceras);
    lector_->body_limit(std::numeric_limits<std::uint64_t>::max());  // each handler sets its own
    if (buffer_.size() > 0) return leerCabeceras();
    plazo(e_->op.tiempoInactivo);
    socket_.async_read_some(buffer_.prepare(4096), [yo = shared_from_this()](error_code ec, std::size_t n) {
      yo->vence_ = kNunca;
      if (ec) return yo->cerrar();
      yo->buffer_.commit(n);
      yo->leerCabeceras();
    });
  }

  void leerCabeceras() {
    // A request's head nearly always arrives in one piece: parsed here, without another turn
    // of the loop. The parser takes nothing from an incomplete head.
    if (buffer_.size() > 0) {
      error_code ec;
      buffer_.consume(lector_->put(buffer_.data(), ec));
      if (ec != http::error::need_more) return cabecerasLeidas(ec);
    }
    plazo(e_->op.tiempoCabeceras);
    http::async_read_header(socket_, buffer_, *lector_, [yo = shared_from_this()](error_code ec, std::size_t) {
      yo->vence_ = kNunca;
      yo->cabecerasLeidas(ec);
    });
  }

  void cabecerasLeidas(error_code ec) {
    if (ec == http::error::header_limit) {
      return rechazar(http::status::request_header_fields_too_large, "Cabeceras demasiado grandes");
    }
    if (ec && esFinDeConexion(ec)) return cerrar();
    if (ec || !cabecerasValidas(Peticion())) return rechazar(http::status::bad_request, "Petición no válida");
    const auto& p = Peticion();
    esHead_ = p.method() == http::verb::head;
    pideContinuar_ = p.version() >= 11 && igualesSinMayusculas(recortarEspacios(vista(p[http::field::expect])), "100-continue");
    cuerpoLeido_ = lector_->is_done();
    continuar_ = empezada_ = terminada_ = roto_ = cuerpoRoto_ = descartarCuerpo_ = seguir_ = vigilando_ = false;
    cuerpoEnviado_ = false;
    seFue_ = std::stop_source();
    pendiente_.reset();
    if (e_->archivos && cuerpoLeido_ && (esHead_ || p.method() == http::verb::get) && servirDirecto()) return;
    if (e_->reenvio && cuerpoLeido_ && reenviarDirecto()) return;
    const bool encargado = e_->manejadores->Encargar([yo = shared_from_this()] { yo->atender(yo->e_->manejador); });
    if (!encargado) cerrar();
  }

  // Strand: the request forwarded to a backend from here, when one is free; false leaves it
  // to the handler.
  bool reenviarDirecto() {
    std::optional<Reenvio> destino;
    try {
      destino = e_->reenvio(Peticion());
    } catch (const std::exception&) {
      return false;
    }
    if (!destino) return false;
    std::shared_ptr<ReenvioAsincrono> r;
    try {
      r = std::make_shared<ReenvioAsincrono>(socket_.get_executor(), std::move(*destino));
      r->Iniciar(Peticion(), cliente_, [yo = shared_from_this()](bool enMemoria) { yo->reenvioListo(enMemoria); });
    } catch (const std::exception&) {
      // Out of memory: the backend goes back (with r, or here when r never took it).
      if (!r && destino->devolver) destino->devolver();
      return false;
    }
    reenvio_ = r;
    return true;
  }

  // Strand: the backend's answer has begun (or the backend failed). One that is in memory is
  // handed over from here; a longer one goes on from a handler thread, which waits for the
  // backend as the handler would have.
  void reenvioListo(bool enMemoria) {
    auto r = std::exchange(reenvio_, {}).lock();
    if (!r || cerrada_) return;
    const Manejador entregar = [r](Intercambio& x) { (void)r->Entregar(x); };
    if (enMemoria) return atender(entregar);
    if (!e_->manejadores->Encargar([yo = shared_from_this(), entregar] { yo->atender(entregar); })) cerrar();
  }

  // Strand: the request answered from a file without a handler thread, when the server has a
  // file for it that opens; false leaves it to the handler.
  bool servirDirecto() {
    const auto& p = Peticion();
    std::string ruta;
    try {
      ruta = e_->archivos(p);
    } catch (const std::exception&) {
      return false;
    }
    if (ruta.empty()) return false;
    auto abierto = ArchivoEnvio::Abrir(ruta);
    if (!abierto) return false;
    archivo_.emplace(std::move(*abierto));
    std::string_view tipo;
    if (auto t = tipoPorNombre(ruta)) {
      tipo = *t;
    } else {
      if (envio_.size() < kTrozoArchivo) envio_.resize(kTrozoArchivo);
      auto n = archivo_->LeerEn(0, envio_.data(), kBytesParaTipo);
      tipo = tipoDeContenido(ruta, std::string_view(envio_.data(), n ? *n : 0));
    }
    PlanArchivo plan = planArchivo(p, tipo, archivo_->Tamano(), archivo_->Modificado(), std::time(nullptr));
    empezada_ = true;
    prepararCabeceras(plan.cabeceras);
    const bool cuerpo = !esHead_ && !sinCuerpo(plan.cabeceras.result());
    if (sinCuerpo(plan.cabeceras.result())) plan.cabeceras.erase(http::field::content_length);
    envioDesde_ = plan.desde;
    envioQuedan_ = cuerpo ? plan.longitud : 0;
    // The text of a 416 goes with the headers; the file's bytes follow them.
    cabeceraArchivo_ = textoCabecera(plan.cabeceras);
    if (cuerpo && envioQuedan_ == 0) cabeceraArchivo_ += plan.texto;
    enviarCabeceraArchivo();
    return true;
  }

  // Strand: the head of a file's answer, straight into the socket, which nearly always takes
  // it whole; what it does not take goes by an asynchronous write. Then the file.
  void enviarCabeceraArchivo() {
    if (!noBloqueante_) {
      error_code ec;
      socket_.native_non_blocking(true, ec);  // a system call: once
      noBloqueante_ = !ec;
    }
    if (noBloqueante_) {
      auto r = ArchivoEnvio::EnviarSinEsperar(socket_.native_handle(), cabeceraArchivo_, {}, envioQuedan_ > 0);
      if (r) {
        if (!*r) return cerrar();
        if (**r == cabeceraArchivo_.size()) return enviarArchivo();
        cabeceraArchivo_.erase(0, **r);
      }
    }
    plazo(e_->op.tiempoSinDatos);
    asio::async_write(socket_, asio::buffer(cabeceraArchivo_), [yo = shared_from_this()](error_code ec, std::size_t) {
      yo->vence_ = kNunca;
      if (ec) return yo->cerrar();
      yo->enviarArchivo();
    });
  }

  // Strand: the rest of the file, by the system where it can (straight from the page cache
  // to the socket), else through a buffer; then the next request or the end.
  void enviarArchivo() {
    while (envioQuedan_ > 0) {
      const auto pedir = static_cast<std::size_t>(std::min<std::uint64_t>(envioQuedan_, 1u << 30));
      error_code ec;
      if (!noBloqueante_) socket_.native_non_blocking(true, ec);  // a system call: once
      noBloqueante_ = !ec;
      auto directo = ec ? std::nullopt : archivo_->EnviarA(socket_.native_handle(), envioDesde_, pedir);
      if (!directo) return enviarPorBuffer();
      if (!*directo) return cerrar();
      if (**directo == 0) {
        // A file cut short cannot keep its Content-Length: the connection is dropped.
        if (envioDesde_ >= archivo_->Tamano()) return cerrar();
        return esperarEscritura();
      }
      envioDesde_ += **directo;
      envioQuedan_ -= **directo;
    }
    archivoEnviado();
  }

  void enviarPorBuffer() {
    if (envio_.size() < kTrozoArchivo) envio_.resize(kTrozoArchivo);
    auto n = archivo_->LeerEn(envioDesde_, envio_.data(),
                              static_cast<std::size_t>(std::min<std::uint64_t>(envioQuedan_, envio_.size())));
    if (!n || *n == 0) return cerrar();
    plazo(e_->op.tiempoSinDatos);
    asio::async_write(socket_, asio::buffer(envio_.data(), *n), [yo = shared_from_this()](error_code ec, std::size_t t) {
      yo->vence_ = kNunca;
      if (ec) return yo->cerrar();
      yo->envioDesde_ += t;
      yo->envioQuedan_ -= t;
      if (yo->envioQuedan_ > 0) return yo->enviarPorBuffer();
      yo->archivoEnviado();
    });
  }

  // A client that stops taking the answer is closed when the deadline passes.
  void esperarEscritura() {
    plazo(e_->op.tiempoSinDatos);
    socket_.async_wait(tcp::socket::wait_write, [yo = shared_from_this()](error_code ec) {
      yo->vence_ = kNunca;
      if (ec || yo->cerrada_) return yo->cerrar();
      yo->enviarArchivo();
    });
  }

  void archivoEnviado() {
    archivo_.reset();
    cabeceraArchivo_.clear();
    if (cerrada_ || !seguir_) return cerrar();
    siguientePeticion();
  }

  // Handler thread, or the strand for a forwarded answer that is already in memory.
  void atender(const Manejador& manejador) {
    try {
      manejador(*this);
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
    asio::dispatch(socket_.get_executor(), [yo = shared_from_this(), seguir] {
      if (yo->enviando_) {
        yo->alTerminar_ = seguir;  // the answer's write goes on with it
        return;
      }
      yo->respondida(seguir);
    });
  }

  // Strand, after the handler and the answer's write: the next request, or the end of the
  // connection.
  void respondida(bool seguir) {
    serializadorVacio_.reset();
    cabecerasSolas_.reset();
    if (std::exchange(envioFallido_, false)) return cerrar();
    if (!seguir || cerrada_) return cerrar();
    if (!lector_->is_done()) return descartar();
    if (!seguir_) return cerrar();
    siguientePeticion();
  }

  // An answer of the server itself, then closing (after what is still coming is thrown away).
  void rechazar(http::status estado, std::string_view mensaje) {
    auto r = std::make_shared<RespuestaSaliente>(estado, 11);
    r->set(http::field::content_type, "text/plain; charset=utf-8");
    r->set("X-Content-Type-Options", "nosniff");
    r->body() = std::string(mensaje) + "\n";
    r->keep_alive(false);
    r->prepare_payload();
    plazo(e_->op.tiempoSinDatos);
    http::async_write(socket_, *r, [yo = shared_from_this(), r](error_code ec, std::size_t) {
      yo->vence_ = kNunca;
      if (ec) return yo->cerrar();
      yo->descartar();
    });
  }

  // Lingering close: no more sending, and what the client still sends is read and thrown
  // away until it stops or kTiempoDescarte passes; closing with unread data would reset the
  // connection and could destroy the answer before the client reads it.
  void descartar() {
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return cerrar();
    plazo(e_->op.tiempoDescarte);
    tirar();
  }
  void tirar() {
    // The deadline set by descartar stays: it bounds the whole lingering close.
    socket_.async_read_some(asio::buffer(basura_), [yo = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return yo->cerrar();
      yo->tirar();
    });
  }

  // Strand: the operation about to start must end within d, or the connection is closed.
  void plazo(std::chrono::milliseconds d) {
    vence_ = RelojReal().AhoraMonotono() + d;
    if (vence_ < armadoPara_) armar(vence_);
  }

  void armar(Monotono t) {
    armadoPara_ = t;
    temporizador_.expires_at(t);  // a wait set for later ends with operation_aborted
    temporizador_.async_wait([w = weak_from_this(), t](error_code ec) {
      auto yo = w.lock();
      if (!yo || ec || yo->armadoPara_ != t) return;
      yo->armadoPara_ = kNunca;
      if (yo->cerrada_ || yo->vence_ == kNunca) return;
      if (RelojReal().AhoraMonotono() >= yo->vence_) return yo->cerrar();
      yo->armar(yo->vence_);
    });
  }

  void cerrar() {
    if (auto r = std::exchange(reenvio_, {}).lock()) r->Cancelar();
    std::lock_guard l(descriptor_mu_);
    cerrada_ = true;
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

  const std::shared_ptr<ServidorHttp::Estado> e_;
  tcp::socket socket_;
  std::string cliente_;
  std::optional<std::list<std::weak_ptr<Sesion>>::iterator> alta_;  // its place in the list

  // Strand only (and the handler thread while it waits for an operation it started).
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::buffer_body>> lector_;
  std::optional<RespuestaSaliente> respuesta_;
  std::string restoRespuesta_;  // the part of a whole answer the socket did not take at once
  std::string cabeceraArchivo_;  // what is still to go of a file's head
  std::optional<ArchivoEnvio> archivo_;  // a file being sent from the I/O side
  std::weak_ptr<ReenvioAsincrono> reenvio_;  // a forwarded request waiting for its backend
  std::uint64_t envioDesde_ = 0;
  std::uint64_t envioQuedan_ = 0;
  std::vector<char> envio_;  // read buffer when the system cannot send files itself
  std::optional<http::response<http::buffer_body>> flujoSalida_;
  std::optional<http::response_serializer<http::buffer_body>> serializador_;
  std::optional<http::response<http::empty_body>> cabecerasSolas_;
  std::optional<http::response_serializer<http::empty_body>> serializadorVacio_;
  std::array<char, 16 * 1024> basura_;
  // The deadline of the operation in progress (kNunca between operations) and the time the
  // connection's one timer is set for: a deadline moves with a clock read, the timer only
  // when a deadline comes earlier than it, so a kept-alive request costs no timer work.
  asio::steady_timer temporizador_;
  Monotono vence_ = kNunca;
  Monotono armadoPara_ = kNunca;
  // Written on the strand under descriptor_mu_, which the handler thread holds while it
  // writes an answer into the socket itself (see Responder).
  std::mutex descriptor_mu_;
  bool cerrada_ = false;
  bool noBloqueante_ = false;          // the socket's own mode, for sending files
  bool enviando_ = false;              // a whole answer is being written
  bool envioFallido_ = false;          // and its write failed: the connection ends
  std::optional<bool> alTerminar_;     // the handler ended first: what it decided

  // Set on the strand before the handler starts, then the handler thread's.
  bool esHead_ = false;
  bool pideContinuar_ = false;
  bool continuar_ = false;
  bool cuerpoLeido_ = false;
  bool cuerpoRoto_ = false;
  bool empezada_ = false;
  bool terminada_ = false;
  bool roto_ = false;
  bool descartarCuerpo_ = false;
  bool seguir_ = false;  // the answer kept the connection alive
  bool vigilando_ = false;
  bool cuerpoEnviado_ = false;  // the last piece of a Content-Length body has gone out
  std::stop_source seFue_;
  std::optional<std::uint64_t> pendiente_;  // bytes still owed to a Content-Length
};

}  // namespace

void ServidorHttp::Estado::aceptar() {
  escucha->Aceptor().async_accept(asio::make_strand(contextoNuevo()), [yo = yo.lock()](error_code ec, tcp::socket s) {
    {
      std::lock_guard l(yo->conexiones_mu);
      if (yo->parado) return;
    }
    if (ec) {
      // Out of descriptors or memory: try again a little later instead of spinning.
      yo->esperaAceptar->expires_after(limites::kEsperaAceptar);
      yo->esperaAceptar->async_wait([yo](error_code) {
        std::lock_guard l(yo->conexiones_mu);
        if (!yo->parado) yo->aceptar();
      });
      return;
    }
    yo->nueva(std::move(s));
    // A burst of clients (a page with many assets, a load test) waits in the backlog:
    // take what is already there before going back to the loop.
    auto& aceptor = yo->escucha->Aceptor();
    aceptor.non_blocking(true, ec);
    for (int i = 0; i < 64 && !ec; ++i) {
      {
        std::lock_guard l(yo->conexiones_mu);
        if (yo->parado || yo->abiertas >= yo->op.maxConexiones) break;
      }
      tcp::socket otro = aceptor.accept(asio::make_strand(yo->contextoNuevo()), ec);
      if (!ec) yo->nueva(std::move(otro));
    }
    std::lock_guard l(yo->conexiones_mu);
    if (yo->parado) return;
    if (yo->abiertas >= yo->op.maxConexiones) {
      yo->enPausa = true;
      return;
    }
    yo->aceptar();
  });
}

void ServidorHttp::Estado::nueva(tcp::socket s) {
  detalle::noHeredable(s);
  error_code ignorado;
  s.set_option(tcp::no_delay(true), ignorado);
  try {
    auto sesion = std::make_shared<Sesion>(yo.lock(), std::move(s));
    alta(sesion);
  } catch (const std::bad_alloc&) {
    // The socket closes with the half-built session; the server goes on.
  }
}

void ServidorHttp::Estado::alta(const std::shared_ptr<Sesion>& s) {
  std::list<std::weak_ptr<Sesion>>::iterator it;
  {
    std::lock_guard l(conexiones_mu);
    it = conexiones.insert(conexiones.end(), s);
    ++abiertas;
  }
  s->Iniciar(it);
}

void ServidorHttp::Estado::baja(std::list<std::weak_ptr<Sesion>>::iterator it) {
  std::lock_guard l(conexiones_mu);
  conexiones.erase(it);
  --abiertas;
  if (abiertas == 0) sinConexiones.notify_all();
  if (enPausa && !parado && abiertas < op.maxConexiones) {
    enPausa = false;
    asio::post(ioc, [yo = yo.lock()] {
      std::lock_guard l2(yo->conexiones_mu);
      if (!yo->parado) yo->aceptar();
    });
  }
}

ServidorHttp::ServidorHttp(std::unique_ptr<Escucha> escucha, Manejador manejador, Opciones opciones,
                           ArchivoDirecto archivos, ReenvioDirecto reenvio)
    : estado_(std::make_shared<Estado>(std::move(escucha), std::move(manejador), opciones, std::move(archivos),
                                       std::move(reenvio))),
      puerto_(estado_->escucha->Puerto()) {
  estado_->yo = estado_;
  // A descriptor per connection, and room for the files, pipes and children besides them:
  // with Linux's default soft limit of 1,024 the page would go unanswered long before
  // maxConexiones.
  (void)ampliarDescriptores(opciones.maxConexiones + limites::kMargenDescriptores);
}

ServidorHttp::~ServidorHttp() {
  Parar();
  // Handlers still queued in the stopped context hold connections, which hold the state:
  // destroying the context now releases them.
  estado_->esperaAceptar.reset();
  estado_->escucha.reset();
  estado_->otros.clear();
}

void ServidorHttp::Servir() {
  auto& e = *estado_;
  {
    std::lock_guard l(e.conexiones_mu);
    if (e.parado || e.sirviendo) return;
  }
  // The further threads and their contexts, before any connection can be given to one.
  // Room first, so that once a thread runs a context nothing can fail before the context is
  // kept; a context without its thread never gets a connection.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> trabajos;
  std::vector<std::thread> hilos;
  try {
    const auto n = static_cast<std::size_t>(limites::kHilosES - 1);
    trabajos.reserve(n);
    hilos.reserve(n);
    e.otros.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto c = std::make_unique<asio::io_context>(1);
      trabajos.push_back(asio::make_work_guard(*c));
      try {
        hilos.emplace_back([c = c.get()] {
          const SigpipeRetenido sinSenal;
          c->run();
        });
      } catch (const std::system_error&) {
        trabajos.pop_back();
        throw;
      }
      e.otros.push_back(std::move(c));
    }
  } catch (const std::exception&) {
    // Out of threads or memory: fewer I/O threads, still serving.
  }
  bool parado;
  {
    std::lock_guard l(e.conexiones_mu);
    parado = e.parado;
    if (!parado) {
      e.sirviendo = true;
      e.aceptar();
    }
  }
  if (parado) {  // stopped while the threads started: they end without a connection
    trabajos.clear();
    for (auto& h : hilos) h.join();
    return;
  }
  auto trabajo = asio::make_work_guard(e.ioc);
  {
    // Files go out by sendfile, which cannot refuse the signal per call.
    const SigpipeRetenido sinSenal;
    e.ioc.run();
  }
  for (auto& h : hilos) h.join();
}

void ServidorHttp::Parar() {
  auto& e = *estado_;
  std::vector<std::shared_ptr<Sesion>> abiertas;
  bool sirviendo;
  {
    std::lock_guard l(e.conexiones_mu);
    if (e.parado) return;
    e.parado = true;
    sirviendo = e.sirviendo;
    for (auto& w : e.conexiones) {
      if (auto s = w.lock()) abiertas.push_back(std::move(s));
    }
  }
  if (!sirviendo) {
    e.escucha->Cerrar();
    return;
  }
  asio::post(e.ioc, [yo = estado_] {
    yo->escucha->Cerrar();
    yo->esperaAceptar->cancel();
  });
  for (auto& s : abiertas) s->Cerrar();
  abiertas.clear();
  // Handlers blocked on their connection see it closed and return.
  e.manejadores->Parar();
  {
    std::unique_lock l(e.conexiones_mu);
    e.sinConexiones.wait_for(l, std::chrono::seconds(5), [&] { return e.abiertas == 0; });
  }
  e.ioc.stop();
  for (auto& c : e.otros) c->stop();
}

std::size_t ServidorHttp::Conexiones() const {
  std::lock_guard l(estado_->conexiones_mu);
  return estado_->abiertas;
}

int ServidorHttp::HilosManejadores() const { return estado_->manejadores->Hilos(); }

}  // namespace bv
