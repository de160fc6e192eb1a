// Test support: a connection for one part alone (cauce.h), over a real loopback socket. The
// part's strand is an I/O thread of the fake's own; the request's head is parsed from a text
// (a body, if any, is what the test's client sends); what the part asks of the connection is
// noted for the test, and so is every use of it after the part had finished (`Respondida`
// or `CerrarYa`). `TomarSinEsperar` makes the socket take less than the part hands it at
// once, a short write on demand. Finishing behaves as the server's connection does, as far as
// the client sees it: kept (`Respondida(true)`) ends the sending side, so a client reading
// to the end sees exactly what went out before; otherwise the socket closes.
// Threads: the part on the I/O thread (and a handler on the test's thread); the test reads
// the notes from its own thread. anotado_mu_ guards the notes; descriptor_mu_ keeps the I/O
// thread from closing the socket while a handler thread writes into it. Never both at once.
#pragma once

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/cerrojo.h"
#include "http/archivo_envio.h"
#include "http/cauce.h"

namespace bv::prueba {

class CauceFalso final : public detalle::Cauce {
 public:
  using tcp = boost::asio::ip::tcp;

  // What the part did with the connection, as the test reads it.
  struct Notas {
    std::vector<bool> respondidas;                   // each Respondida, with its `seguir`
    int cierres = 0;                                 // the part's own CerrarYa
    std::optional<std::chrono::milliseconds> plazo;  // the deadline in force, if any
    int encargos = 0;                                // Encargar
    int aqui = 0;                                    // AtenderAqui
    std::vector<std::string> trasElFin;              // what the part still did after finishing
    bool Terminada() const { return !respondidas.empty() || cierres > 0; }
  };

  // `cabeza`: the request's head, up to and with its blank line.
  explicit CauceFalso(std::string_view cabeza)
      : trabajo_(boost::asio::make_work_guard(io_)), socket_(io_), cliente_(ioCliente_) {
    tcp::acceptor aceptor(io_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    cliente_.connect(aceptor.local_endpoint());
    aceptor.accept(socket_);
    const auto punto = socket_.remote_endpoint();
    nombreCliente_ = punto.address().to_string() + ":" + std::to_string(punto.port());
    lector_.header_limit(64 * 1024);
    lector_.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::system::error_code ec;
    lector_.put(boost::asio::buffer(cabeza.data(), cabeza.size()), ec);
    cabezaValida_ = !ec && lector_.is_header_done();
    hilo_ = std::thread([this] { io_.run(); });
  }
  // Closes the socket and stops the I/O thread: what the part left pending never runs.
  ~CauceFalso() override {
    EnElHilo([this] { cerrar(); });
    trabajo_.reset();
    io_.stop();
    hilo_.join();
  }
  CauceFalso(const CauceFalso&) = delete;
  CauceFalso& operator=(const CauceFalso&) = delete;

  bool CabezaValida() const { return cabezaValida_; }
  // The client's end, for the test's thread (blocking calls).
  tcp::socket& Extremo() { return cliente_; }
  // What the client receives until the other end stops sending (or `maximo` bytes), for at
  // most `hasta`: a part that never ends its answer fails the test instead of hanging it.
  std::string Recibir(std::chrono::milliseconds hasta,
                      std::size_t maximo = std::numeric_limits<std::size_t>::max()) {
    std::string r;
    ioCliente_.restart();
    boost::asio::async_read(cliente_, boost::asio::dynamic_buffer(r, maximo),
                            [](boost::system::error_code, std::size_t) {});
    ioCliente_.run_for(hasta);
    if (!ioCliente_.stopped()) {
      boost::system::error_code ec;
      cliente_.cancel(ec);
      ioCliente_.run();
    }
    return r;
  }
  // Extra fields PrepararCabeceras adds to every answer's head, as the connection adds its
  // own (Connection).
  void AnadirAlPreparar(std::string nombre, std::string valor) {
    Llave l(anotado_mu_);
    extra_.emplace_back(std::move(nombre), std::move(valor));
  }
  // f on the I/O thread, as the part's strand; returns once it has run.
  void EnElHilo(const std::function<void()>& f) {
    std::promise<void> hecho;
    boost::asio::post(io_, [&] {
      f();
      hecho.set_value();
    });
    hecho.get_future().wait();
  }
  // What the socket takes of each write a handler thread makes without waiting.
  void TomarSinEsperar(std::size_t n) {
    Llave l(anotado_mu_);
    tomaSinEsperar_ = n;
  }
  // The connection closes by itself (its deadline passed, the server stops), on the I/O
  // thread; `Vencer` from the test's.
  void CerrarPorFuera() { cerrar(); }
  void Vencer() {
    EnElHilo([this] { cerrar(); });
  }

  Notas Anotado() {
    Llave l(anotado_mu_);
    return notas_;
  }
  // Until the part has finished, at most `hasta`; whether it did.
  bool EsperarFin(std::chrono::milliseconds hasta) {
    const auto limite = std::chrono::steady_clock::now() + hasta;
    Llave l(anotado_mu_);
    while (!notas_.Terminada()) {
      if (!l.EsperarHasta(cambio_, limite)) return notas_.Terminada();
    }
    return true;
  }
  // Until a Encargar or AtenderAqui has handed the request over; the handler it gave.
  std::optional<Manejador> EsperarEntrega(std::chrono::milliseconds hasta) {
    const auto limite = std::chrono::steady_clock::now() + hasta;
    Llave l(anotado_mu_);
    while (!entregado_) {
      if (!l.EsperarHasta(cambio_, limite)) break;
    }
    return std::exchange(entregado_, std::nullopt);
  }
  // Steps of the part still holding the connection.
  long Retenciones() const { return vida_.use_count() - 1; }
  // Waits, for at most `hasta`, until no step of the part holds the connection any more (each
  // lets go of it as it returns, which may be a moment after the part has finished); the
  // steps still holding it then.
  long RetencionesAlFinal(std::chrono::milliseconds hasta = std::chrono::seconds(1)) const {
    const auto limite = std::chrono::steady_clock::now() + hasta;
    while (Retenciones() > 0 && std::chrono::steady_clock::now() < limite) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Retenciones();
  }

  // The connection, as the part sees it.
  tcp::socket& Socket() override { return socket_; }
  http::request_parser<http::buffer_body>& Lector() override { return lector_; }
  boost::beast::flat_buffer& Entrada() override { return entrada_; }
  const std::string& Cliente() const override { return nombreCliente_; }
  bool Cerrada() const override { return cerrada_; }
  std::shared_ptr<void> Retener() override { return vida_; }
  void Plazo(std::chrono::milliseconds d) override {
    Llave l(anotado_mu_);
    trasElFin("Plazo");
    notas_.plazo = d;
  }
  void SinPlazo() override {
    Llave l(anotado_mu_);
    notas_.plazo.reset();
  }
  // The request's version, and the extra fields; keeping the connection or not is the
  // test's to decide.
  void PrepararCabeceras(CabecerasSalientes& c) override {
    c.version(Peticion().version());
    Llave l(anotado_mu_);
    trasElFin("PrepararCabeceras");
    for (const auto& [nombre, valor] : extra_) c.set(nombre, valor);
  }
  void CerrarAlTerminar() override {
    Llave l(anotado_mu_);
    trasElFin("CerrarAlTerminar");
  }
  std::size_t EscribirSinEsperar(std::string_view a, std::string_view b) override {
    std::size_t cabe = 0;
    {
      Llave l(anotado_mu_);
      trasElFin("EscribirSinEsperar");
      cabe = tomaSinEsperar_;
    }
    a = a.substr(0, std::min(a.size(), cabe));
    b = b.substr(0, std::min(b.size(), cabe - a.size()));
    if (a.empty() && b.empty()) return 0;
    Llave l(descriptor_mu_);
    if (cerrada_) return 0;
    auto n = ArchivoEnvio::EnviarSinEsperar(socket_.native_handle(), a, b, false);
    return n && *n ? **n : 0;
  }
  void Respondida(bool seguir) override {
    {
      Llave l(anotado_mu_);
      trasElFin("Respondida");
      notas_.respondidas.push_back(seguir);
    }
    cambio_.notify_all();
    boost::system::error_code ec;
    if (seguir) {
      socket_.shutdown(tcp::socket::shutdown_send, ec);
    } else {
      cerrar();
    }
  }
  void CerrarYa() override {
    {
      Llave l(anotado_mu_);
      ++notas_.cierres;
    }
    cambio_.notify_all();
    cerrar();
  }
  void Encargar(Manejador m) override { entregar(std::move(m), false); }
  void AtenderAqui(const Manejador& m) override { entregar(m, true); }

 private:
  void trasElFin(const char* que) BV_REQUIERE(anotado_mu_) {
    if (notas_.Terminada()) notas_.trasElFin.emplace_back(que);
  }
  void entregar(Manejador m, bool aqui) {
    {
      Llave l(anotado_mu_);
      trasElFin(aqui ? "AtenderAqui" : "Encargar");
      ++(aqui ? notas_.aqui : notas_.encargos);
      entregado_ = std::move(m);
    }
    cambio_.notify_all();
  }
  void cerrar() {
    Llave l(descriptor_mu_);
    cerrada_ = true;
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> trabajo_;
  tcp::socket socket_;
  boost::asio::io_context ioCliente_;
  tcp::socket cliente_;
  std::string nombreCliente_;
  boost::beast::flat_buffer entrada_;
  http::request_parser<http::buffer_body> lector_;
  bool cabezaValida_ = false;
  // Written on the I/O thread under descriptor_mu_; read there without it.
  Cerrojo descriptor_mu_;
  bool cerrada_ = false;
  const std::shared_ptr<int> vida_ = std::make_shared<int>(0);

  Cerrojo anotado_mu_;  // guards the fields below
  std::condition_variable cambio_;
  Notas notas_ BV_GUARDADO_POR(anotado_mu_);
  std::size_t tomaSinEsperar_ BV_GUARDADO_POR(anotado_mu_) =
      std::numeric_limits<std::size_t>::max();
  std::optional<Manejador> entregado_ BV_GUARDADO_POR(anotado_mu_);
  std::vector<std::pair<std::string, std::string>> extra_ BV_GUARDADO_POR(anotado_mu_);
  std::thread hilo_;  // last: it starts once the rest exists
};

}  // namespace bv::prueba
