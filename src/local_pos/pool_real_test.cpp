// The pool against real PHP, built-in servers and php-cgi, behind the real HTTP server.
#include "local_pos/pool.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include "apoyo/http_prueba.h"
#include "apoyo/proceso.h"
#include "apoyo/temporal.h"
#include "apoyo/vigilante.h"
#include "base/escucha.h"
#include "base/resultado.h"
#include "local_pos/apoyo_local.h"
#include "local_pos/red.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using prueba::pedirHttp;

// The application's router: answers with what the worker saw, after an optional pause.
constexpr const char* kRouter = R"php(<?php
chdir(dirname(__DIR__));  // php-cgi runs it in its own folder
file_put_contents('vistas.log', $_SERVER['REQUEST_URI'] . "\n", FILE_APPEND | LOCK_EX);
if (str_starts_with($_SERVER['REQUEST_URI'], '/larga')) {
  // A page longer than the proxy's first piece, in several writes.
  for ($i = 0; $i < (int)$_GET['n']; $i += 1000) { echo str_repeat('l', 1000); flush(); }
  return;
}
if (str_starts_with($_SERVER['REQUEST_URI'], '/estado')) {
  http_response_code((int)$_GET['c']);  // 304 or 204: an answer without a body
  return;
}
if (str_starts_with($_SERVER['REQUEST_URI'], '/muere')) {
  // Part of a page, then the worker dies: its connection ends as a finished page's would.
  echo str_repeat('a', (int)$_GET['n']);
  flush();
  exec('kill -9 ' . getmypid());
  sleep(5);
}
$ms = (int)($_GET['ms'] ?? 0);
$inicio = microtime(true);
if ($ms > 0) usleep($ms * 1000);
header('Content-Type: application/json');
echo json_encode([
  'puerto' => (int)$_SERVER['SERVER_PORT'],
  'pid' => getmypid(),
  'host' => $_SERVER['HTTP_HOST'] ?? '',
  'xff' => $_SERVER['HTTP_X_FORWARDED_FOR'] ?? '',
  'conexion' => $_SERVER['HTTP_X_PRIVADA'] ?? '',
  'cuerpo' => strlen(file_get_contents('php://input')),
  'inicio' => $inicio,
  'fin' => microtime(true),
]);
)php";

std::vector<std::string> entornoMinimo() { return {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}; }

// A port chooser that never reports a port as taken, so the pool's own rule is what
// spreads the workers.
int siempre(int desde) { return desde; }

// Every case with both kinds of worker (PHP's built-in server, php-cgi), and with each
// twice: through the handler alone, and with the server forwarding requests without a body
// itself while a worker is idle, as the front door does.
struct ModoPool {
  bool directo = false;
  bool fastcgi = false;
};

class PoolReal : public ::testing::TestWithParam<ModoPool> {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(app_ / "local");
    prueba::escribirArchivo(app_ / "local/router.php", kRouter);
  }

  void arrancar(int n, const std::function<void(OpcionesPool&)>& ajustar = {}) {
    OpcionesPool o;
    o.pausa = 200ms;
    o.afluencia = &afluencia_;
    o.puertoLibre = prueba::puertoDePrueba;
    o.registrar = [this](const std::string& l) {
      std::lock_guard b(lineas_mu_);
      lineas_.push_back(l);
    };
    o.fastcgi = fastcgi();
    if (ajustar) ajustar(o);
    pool_ = std::make_unique<Pool>(n, fastcgi() ? "php-cgi" : "php", "/nonexistent/php.ini",
                                   app_.Ruta(), entornoMinimo(), o);
    pool_->Iniciar();
    auto e = Escucha::Reclamar("0");
    ASSERT_TRUE(e.ok());
    ReenvioDirecto directo;
    if (GetParam().directo) {
      directo = [this](const CabecerasEntrantes&, const EntregaReenvio& entregar) {
        return pool_->ReenvioOTurno(entregar);
      };
    }
    srv_ = std::make_unique<ServidorHttp>(
        std::move(*e), [this](Intercambio& x) { pool_->Servir(x); }, OpcionesServidor{},
        ArchivoDirecto{}, std::move(directo));
    puerto_ = srv_->Puerto();
    hilo_ = std::jthread([this] { srv_->Servir(); });
  }

  void TearDown() override {
    if (srv_) srv_->Parar();
    hilo_ = {};
    srv_.reset();
    pool_.reset();
  }

  prueba::RespuestaPrueba get(const std::string& objetivo,
                              std::vector<std::pair<std::string, std::string>> c = {}) {
    c.emplace_back("Host", "192.168.1.50:8080");
    return pedirHttp(puerto_, "GET", objetivo, c);
  }

  // One connection to the server, kept alive across `pedirPor`.
  struct Conexion {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket s{io};
    boost::beast::flat_buffer b;
  };
  std::unique_ptr<Conexion> conectar() {
    auto c = std::make_unique<Conexion>();
    c->s.connect({boost::asio::ip::address_v4::loopback(), puerto_});
    return c;
  }
  // A GET over that connection: its answer, or the error that ended the read; no answer
  // within 10 s is an error too, so a stuck server fails the case instead of hanging it.
  static Resultado<boost::beast::http::response<boost::beast::http::string_body>> pedirPor(
      Conexion& c, const std::string& objetivo) {
    boost::asio::write(c.s,
                       boost::asio::buffer("GET " + objetivo + " HTTP/1.1\r\nHost: tpv\r\n\r\n"));
    boost::beast::http::response<boost::beast::http::string_body> r;
    std::optional<boost::system::error_code> ec;
    boost::beast::http::async_read(c.s, c.b, r,
                                   [&](boost::system::error_code e, std::size_t) { ec = e; });
    c.io.restart();
    c.io.run_for(10s);
    if (!ec) return Error(objetivo + ": sin respuesta en 10 s");
    if (*ec) return Error(objetivo + ": " + ec->message());
    return r;
  }

  std::vector<std::string> lineas() {
    std::lock_guard b(lineas_mu_);
    return lineas_;
  }
  static bool fastcgi() { return GetParam().fastcgi; }
  // The PHP processes that serve n base workers: one each, or php-cgi and its n children.
  static int procesosDeBase(int n) { return fastcgi() ? n + 1 : n; }

  CarpetaPrivada app_ = prueba::carpetaTemporal();
  Afluencia afluencia_;
  std::unique_ptr<Pool> pool_;
  std::unique_ptr<ServidorHttp> srv_;
  std::jthread hilo_;
  unsigned short puerto_ = 0;
  std::mutex lineas_mu_;
  std::vector<std::string> lineas_;
};

// The PHP processes whose arguments name one of the ports (each port once).
int procesosEnPuertos(std::vector<int> puertos) {
  std::sort(puertos.begin(), puertos.end());
  puertos.erase(std::unique(puertos.begin(), puertos.end()), puertos.end());
  int n = 0;
  for (const auto& proceso : prueba::procesosEnCurso()) {
    for (int p : puertos) {
      for (const char* como : {"-S", "-b"}) {
        if (proceso.orden.find(fmt::format("{} 127.0.0.1:{} ", como, p)) != std::string::npos) ++n;
      }
    }
  }
  return n;
}

int pidDe(const std::string& json) { return std::stoi(json.substr(json.find("\"pid\":") + 6)); }

TEST_P(PoolReal, ElPhpVeLaPeticionDelNavegador) {
  arrancar(1);
  auto r = pedirHttp(puerto_, "POST", "/eco?x=1",
                     {{"Host", "192.168.1.50:8080"},
                      {"X-Forwarded-For", "10.0.0.9"},
                      {"Connection", "X-Privada"},
                      {"X-Privada", "no debe pasar"},
                      {"Content-Type", "text/plain"}},
                     std::string(300000, 'a'));
  ASSERT_EQ(r.result_int(), 200) << r.body();
  EXPECT_NE(r.body().find("\"host\":\"192.168.1.50:8080\""), std::string::npos) << r.body();
  EXPECT_NE(r.body().find("\"xff\":\"10.0.0.9, 127.0.0.1\""), std::string::npos) << r.body();
  EXPECT_NE(r.body().find("\"conexion\":\"\""), std::string::npos)
      << r.body();  // named in Connection: dropped
  EXPECT_NE(r.body().find("\"cuerpo\":300000"), std::string::npos) << r.body();
}

TEST_P(PoolReal, TresTrabajadoresCincoPeticionesLentas) {
  arrancar(3);
  std::vector<std::pair<double, double>> tiempos;
  std::mutex tiempos_mu;
  {
    std::vector<std::jthread> clientes;
    for (int i = 0; i < 5; ++i) {
      clientes.emplace_back([&] {
        auto r = get("/lento?ms=700");
        ASSERT_EQ(r.result_int(), 200) << r.body();
        const auto j = r.body();
        const double inicio = std::stod(j.substr(j.find("\"inicio\":") + 9));
        const double fin = std::stod(j.substr(j.find("\"fin\":") + 6));
        std::lock_guard b(tiempos_mu);
        tiempos.emplace_back(inicio, fin);
      });
    }
  }
  ASSERT_EQ(tiempos.size(), 5u);
  std::sort(tiempos.begin(), tiempos.end());
  // Three ran together; each of the last two began only after one of the first three ended.
  const double primerFin = std::min({tiempos[0].second, tiempos[1].second, tiempos[2].second});
  EXPECT_LT(tiempos[2].first, primerFin);
  EXPECT_GE(tiempos[3].first, primerFin);
  EXPECT_GE(tiempos[4].first, primerFin);
}

// The owner's slow pages take the base workers: the pool grows, so a tablet's request is
// answered long before they end; a flood of slow pages never takes it past its cap; idle,
// it comes back to the base count and the extra workers' PHP is gone.
TEST_P(PoolReal, CreceConPaginasLentasSinPasarDelTopeYMenguaOcioso) {
  arrancar(2, [](OpcionesPool& o) {
    o.maximo = 4;
    o.esperaParaCrecer = 50ms;
    o.vidaOciosa = 1500ms;
  });
  ASSERT_EQ(pool_->EnMarcha(), 2);
  std::atomic<int> bien{0};
  std::vector<int> pids;
  std::mutex pids_mu;
  const auto lenta = [&](int ms) {
    auto r = get("/lenta?ms=" + std::to_string(ms));
    if (r.result_int() != 200) return;
    ++bien;
    std::lock_guard b(pids_mu);
    pids.push_back(pidDe(r.body()));
  };
  std::vector<int> todos;  // the ports with the pool at its cap
  {
    std::vector<std::jthread> lentas;
    for (int i = 0; i < 3; ++i) lentas.emplace_back(lenta, 2500);
    ASSERT_TRUE(prueba::esperarA([&] { return pool_->EnMarcha() == 3; }, 3s)) << pool_->EnMarcha();
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(get("/tablet").result_int(), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 1500ms)
        << "served by a worker started for it";
    EXPECT_EQ(pool_->EnMarcha(), 4);
    todos = pool_->Puertos();
    // More slow pages than the cap, all at once.
    std::atomic<int> maximo{0};
    std::atomic<bool> mirar{true};
    std::jthread vigia([&] {
      while (mirar) {
        maximo = std::max(maximo.load(), pool_->EnMarcha());
        std::this_thread::sleep_for(5ms);
      }
    });
    {
      std::vector<std::jthread> riada;
      for (int i = 0; i < 8; ++i) riada.emplace_back(lenta, 300);
    }
    mirar = false;
    vigia.join();
    EXPECT_EQ(maximo.load(), 4);
  }
  EXPECT_EQ(bien.load(), 11);
  std::set<int> distintos(pids.begin(), pids.end());
  EXPECT_EQ(distintos.size(), 4u) << "every worker served, extra ones included";
  // Idle past its life: back to the base workers, the extra ones stopped and not restarted.
  ASSERT_TRUE(prueba::esperarA([&] { return pool_->EnMarcha() == 2; }, 6s)) << pool_->EnMarcha();
  const std::vector<int> base = pool_->Puertos();
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(todos.size(), 4u);
  for (const int p : todos) {
    if (std::find(base.begin(), base.end(), p) == base.end()) {
      EXPECT_FALSE(puertoResponde(p, 200ms)) << p;
    }
  }
  EXPECT_EQ(procesosEnPuertos(todos), procesosDeBase(2));
  EXPECT_EQ(get("/despues").result_int(), 200);
}

// An extra worker killed while nothing needs it is not started again: it would only be
// stopped a little later.
TEST_P(PoolReal, UnExtraMuertoSinTrabajoNoSeRelanza) {
  arrancar(1, [](OpcionesPool& o) {
    o.maximo = 2;
    o.esperaParaCrecer = 50ms;
    o.vidaOciosa = 20s;
  });
  std::string extra;
  {
    std::jthread ocupa([&] { EXPECT_EQ(get("/ocupa?ms=1500").result_int(), 200); });
    ASSERT_TRUE(prueba::esperarA([&] { return afluencia_.EnCurso() == 1; }, 3s));
    auto r = get("/tablet");
    ASSERT_EQ(r.result_int(), 200);
    extra = r.body();
  }
  ASSERT_EQ(pool_->EnMarcha(), 2);
  const int puerto = pool_->Puertos().back();
  ASSERT_NE(puerto, pool_->Puertos().front());
  ASSERT_EQ(::kill(pidDe(extra), SIGKILL), 0);
  EXPECT_TRUE(prueba::esperarA([&] { return pool_->EnMarcha() == 1; }, 3s))
      << "long before its idle life";
  std::this_thread::sleep_for(700ms);  // more than the pause before a restart
  EXPECT_FALSE(puertoResponde(puerto, 200ms));
  EXPECT_EQ(get("/despues").result_int(), 200);
}

TEST_P(PoolReal, QuienSeVaMientrasEsperaNoOcupaTrabajador) {
  arrancar(1);
  std::jthread ocupa([&] { EXPECT_EQ(get("/ocupa?ms=1000").result_int(), 200); });
  std::this_thread::sleep_for(200ms);
  {
    // Asks, waits in the queue behind the busy worker, and gives up.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket s(io);
    s.connect({boost::asio::ip::make_address("127.0.0.1"), puerto_});
    const std::string peticion = "GET /abandonada?ms=3000 HTTP/1.1\r\nHost: x\r\n\r\n";
    boost::asio::write(s, boost::asio::buffer(peticion));
    std::this_thread::sleep_for(200ms);
  }
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(get("/siguiente").result_int(), 200);
  // Served when the first request ended, not after the abandoned one's three seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2500ms);
  ocupa.join();
  std::ifstream f(app_ / "vistas.log");
  const std::string vistas((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(vistas.find("/siguiente"), std::string::npos) << vistas;
  EXPECT_EQ(vistas.find("/abandonada"), std::string::npos) << vistas;
}

TEST_P(PoolReal, UnTrabajadorMuertoDa502YVuelve) {
  arrancar(1);
  auto antes = get("/pid");
  ASSERT_EQ(antes.result_int(), 200);
  const int pid = pidDe(antes.body());

  prueba::RespuestaPrueba cortada;
  std::jthread lenta([&] { cortada = get("/lento?ms=5000"); });
  std::this_thread::sleep_for(300ms);
  // The backup steps aside for a request while a worker is its own, and only then.
  EXPECT_EQ(afluencia_.EnCurso(), 1);
  EXPECT_FALSE(afluencia_.EsperarCalma(50ms));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  lenta.join();
  EXPECT_EQ(cortada.result_int(), 502);
  EXPECT_EQ(cortada.body(), std::string(kTextoReiniciando) + "\n");
  EXPECT_EQ(cortada[boost::beast::http::field::content_type], "text/plain; charset=utf-8");

  bool vuelve = false;
  for (int i = 0; i < 40 && !vuelve; ++i) {
    vuelve = get("/").result_int() == 200;
    if (!vuelve) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(vuelve);
  // Also a request whose worker died counts out (the answer may reach the client a moment
  // before the worker is given back).
  EXPECT_TRUE(afluencia_.EsperarCalma(2s));
  EXPECT_EQ(afluencia_.EnCurso(), 0);
  const auto l = lineas();
  if (fastcgi()) {
    // A child: php-cgi forks another, and the pool's process never ended.
    EXPECT_TRUE(l.empty()) << l.front();
    return;
  }
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0], "PHP en el puerto " + std::to_string(pool_->Puertos()[0]) +
                      " se ha parado (terminado por la señal 9): se vuelve a lanzar");
}

// php-cgi itself killed (its children are the base workers): its children go with it, none
// left serving the port, and the pool starts it again with as many.
class PoolCgiReal : public PoolReal {};

TEST_P(PoolCgiReal, ElPadreMuertoSeLlevaASusHijosYVuelveEntero) {
  arrancar(2);
  const int puerto = pool_->Puertos()[0];
  ASSERT_TRUE(prueba::esperarA([&] { return procesosEnPuertos({puerto}) == 3; }, 5s));
  int padre = 0;
  std::vector<int> hijos;
  for (const auto& p : prueba::procesosEnCurso()) {
    if (p.orden.find(fmt::format("-b 127.0.0.1:{} ", puerto)) == std::string::npos) continue;
    std::ifstream f(fmt::format("/proc/{}/stat", p.pid));
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    std::istringstream resto(stat.substr(stat.rfind(')') + 2));
    std::string estado;
    int ppid = 0;
    resto >> estado >> ppid;
    if (ppid == ::getpid()) {
      padre = p.pid;
    } else {
      hijos.push_back(p.pid);
    }
  }
  ASSERT_NE(padre, 0);
  ASSERT_EQ(hijos.size(), 2u);
  ASSERT_EQ(::kill(padre, SIGKILL), 0);
  for (const int h : hijos) {
    EXPECT_TRUE(prueba::esperarA([h] { return ::kill(h, 0) != 0; }, 5s))
        << "child " << h << " left";
  }
  ASSERT_TRUE(prueba::esperarA(
      [&] { return procesosEnPuertos({puerto}) == 3 && get("/vuelta").result_int() == 200; }, 10s));
  const auto l = lineas();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l[0], fmt::format("PHP en el puerto {} se ha parado (terminado por la señal 9): se "
                              "vuelve a lanzar",
                              puerto));
}

TEST_P(PoolReal, UnaPaginaCortadaPorLaMuerteDelTrabajadorNuncaLlegaComoEntera) {
  arrancar(1);
  // Small enough to go out whole: the restart text instead.
  auto corta = get("/muere?n=1000");
  EXPECT_EQ(corta.result_int(), 502);
  EXPECT_EQ(corta.body(), std::string(kTextoReiniciando) + "\n");
  for (int i = 0; i < 40 && get("/").result_int() != 200; ++i) std::this_thread::sleep_for(100ms);
  // Already streaming when the worker dies: the browser sees the connection cut, not an end.
  namespace bh = boost::beast::http;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  s.connect({boost::asio::ip::address_v4::loopback(), puerto_});
  boost::asio::write(
      s, boost::asio::buffer(std::string("GET /muere?n=300000 HTTP/1.1\r\nHost: tpv\r\n\r\n")));
  boost::beast::flat_buffer b;
  bh::response_parser<bh::string_body> larga;
  boost::system::error_code ec;
  bh::read(s, b, larga, ec);
  EXPECT_EQ(larga.get().result_int(), 200);
  EXPECT_FALSE(larga.is_done()) << larga.get().body().size();
  EXPECT_TRUE(ec);
}

TEST_P(PoolReal, PararNoDejaNingunPhpNiLoRelanza) {
  arrancar(3);
  const auto puertos = pool_->Puertos();
  EXPECT_TRUE(prueba::esperarA([&] { return procesosEnPuertos(puertos) == procesosDeBase(3); }, 5s))
      << procesosEnPuertos(puertos);
  pool_->Parar();
  pool_->Parar();
  std::this_thread::sleep_for(600ms);  // three restart pauses
  EXPECT_EQ(procesosEnPuertos(puertos), 0);
  EXPECT_TRUE(lineas().empty());
  // Requests after the stop are answered, not left hanging.
  EXPECT_EQ(get("/").result_int(), 502);
}

TEST_P(PoolReal, UnGetLlevaHostYDireccionSinLasCabecerasDeSalto) {
  arrancar(1);
  auto r = get("/eco?x=1", {{"X-Forwarded-For", "10.0.0.9"},
                            {"Connection", "X-Privada"},
                            {"X-Privada", "no debe pasar"}});
  ASSERT_EQ(r.result_int(), 200) << r.body();
  EXPECT_NE(r.body().find("\"host\":\"192.168.1.50:8080\""), std::string::npos) << r.body();
  EXPECT_NE(r.body().find("\"xff\":\"10.0.0.9, 127.0.0.1\""), std::string::npos) << r.body();
  EXPECT_NE(r.body().find("\"conexion\":\"\""), std::string::npos) << r.body();
  EXPECT_EQ(r[boost::beast::http::field::content_length], std::to_string(r.body().size()));
  // A page that comes whole is handed over without a handler thread.
  if (GetParam().directo) {
    EXPECT_EQ(srv_->HilosManejadores(), 0);
  }
  // HEAD: the page's headers without its body.
  auto h = pedirHttp(puerto_, "HEAD", "/eco", {{"Host", "tpv"}});
  EXPECT_EQ(h.result_int(), 200);
  EXPECT_TRUE(h.body().empty());
  EXPECT_EQ(get("/eco").result_int(), 200);
}

TEST_P(PoolReal, MuchasPeticionesSeguidasPorUnaConexionYUnaPaginaLarga) {
  arrancar(2);
  auto c = conectar();
  for (int i = 0; i < 50; ++i) {
    const bool larga = i % 10 == 9;  // past the first piece: streamed from a handler thread
    const auto r = pedirPor(*c, larga ? "/larga?n=200000" : "/eco?i=" + std::to_string(i));
    ASSERT_TRUE(r) << r.error().Mensaje();
    ASSERT_EQ(r->result_int(), 200) << i;
    if (larga) {
      EXPECT_EQ(r->body(), std::string(200000, 'l'));
    } else {
      EXPECT_NE(r->body().find("\"host\":\"tpv\""), std::string::npos) << r->body();
    }
  }
}

// Answers that carry no body by their status are whole as soon as their head is in, and
// were once handed over by the I/O thread in a way that waited for that same thread.
TEST_P(PoolReal, RespuestasSinCuerpoYLaConexionSigue) {
  arrancar(1);
  auto c = conectar();
  for (const auto& [objetivo, estado] : std::vector<std::pair<std::string, int>>{
           {"/estado?c=304", 304}, {"/estado?c=204", 204}, {"/eco", 200}, {"/estado?c=304", 304}}) {
    const auto r = pedirPor(*c, objetivo);
    ASSERT_TRUE(r) << r.error().Mensaje();
    EXPECT_EQ(r->result_int(), estado) << objetivo;
    EXPECT_EQ(r->body().empty(), estado != 200) << objetivo;
  }
  // And a new connection is still served.
  EXPECT_EQ(get("/eco").result_int(), 200);
}

// This process's TCP connections to a port on 127.0.0.1, each with its descriptor's flags.
std::vector<int> descriptoresHacia(int puerto) {
  std::set<std::string> nodos;  // the connections' inodes, from /proc/net/tcp
  std::ifstream tcp("/proc/net/tcp");
  std::string linea;
  std::getline(tcp, linea);  // the column names
  char destino[32];
  std::snprintf(destino, sizeof destino, "0100007F:%04X", static_cast<unsigned>(puerto));
  while (std::getline(tcp, linea)) {
    std::istringstream campos(linea);
    std::vector<std::string> c{std::istream_iterator<std::string>(campos), {}};
    if (c.size() > 9 && c[2] == destino) nodos.insert(c[9]);
  }
  std::vector<int> flags;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string enlace = std::filesystem::read_symlink(e.path(), ec).string();
    if (ec || !enlace.starts_with("socket:[")) continue;
    if (!nodos.count(enlace.substr(8, enlace.size() - 9))) continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    for (std::string l; std::getline(info, l);) {
      if (l.starts_with("flags:")) flags.push_back(std::stoi(l.substr(6), nullptr, 8));
    }
  }
  return flags;
}

// A child started while a page is on its way must not hold the worker's connection.
TEST_P(PoolReal, LaConexionAlTrabajadorNoSeHereda) {
  arrancar(1);
  std::jthread lenta([&] { EXPECT_EQ(get("/lento?ms=1500").result_int(), 200); });
  std::vector<int> flags;
  for (int i = 0; i < 50 && flags.empty(); ++i) {
    std::this_thread::sleep_for(20ms);
    flags = descriptoresHacia(pool_->Puertos()[0]);
  }
  ASSERT_FALSE(flags.empty()) << "no connection to the worker seen";
  for (const int f : flags) EXPECT_TRUE(f & O_CLOEXEC) << std::oct << f;
}

std::string nombreDeModo(const ::testing::TestParamInfo<ModoPool>& i) {
  return std::string(i.param.directo ? "DesdeES" : "ConManejador") +
         (i.param.fastcgi ? "Fastcgi" : "");
}
INSTANTIATE_TEST_SUITE_P(, PoolReal,
                         ::testing::Values(ModoPool{false, false}, ModoPool{true, false},
                                           ModoPool{false, true}, ModoPool{true, true}),
                         nombreDeModo);
// Only php-cgi has children.
INSTANTIATE_TEST_SUITE_P(, PoolCgiReal,
                         ::testing::Values(ModoPool{false, true}, ModoPool{true, true}),
                         nombreDeModo);

TEST(Pool, NuncaDosTrabajadoresEnElMismoPuerto) {
  OpcionesPool o;
  // Every port from 19100 to 19120 is taken: all scans meet at 19121 and above.
  o.puertoLibre = [](int desde) { return std::max(desde, 19121); };
  Pool p(4, "php", "", ".", {}, o);
  EXPECT_EQ(p.Puertos(), (std::vector<int>{19121, 19122, 19123, 19124}));
  OpcionesPool libres;
  libres.puertoLibre = siempre;
  EXPECT_EQ(Pool(3, "php", "", ".", {}, libres).Puertos(), (std::vector<int>{19100, 19107, 19114}));
}

}  // namespace
}  // namespace bv
