// The till while a backup runs, driven by bench/caja. Two processes, as in a shop (the
// tablets are other machines there):
//
//   bv_till_bench servir RAIZ PUERTO DATOS_BD PUERTO_BD [PUERTO_INTEGRADO]
//     the local POS of the shop in RAIZ (local.json, prog/, datos/app, laid out as local mode
//     keeps it) with its database on the data folder DATOS_BD: the database server, the PHP
//     workers (as many as the start sequence chooses here, and the same cap on the extra ones
//     the pool may start while every worker is busy; php-cgi when the package has it) and the
//     front door on PUERTO, all started as the program starts them. With PUERTO_INTEGRADO, a
//     second pool of PHP's built-in servers and its own front door there, on the same
//     database, for a comparison. Prints "listo", then runs one backup for every
//     line "copia 0" (background priority off) or "copia 1" (on) read from its standard
//     input, printing "copia MODO INICIO FIN RESULTADO" (steady clock, ns); stops everything
//     at the end of its input. The backup is the program's own, up to the upload, which is
//     left out (its cost here is the network's, not the computer's).
//
//   bv_till_bench tabletas PUERTO N PERIODO_MS SALIDA
//     N tablets signed in as admin, each on its own keep-alive connection, each PERIODO_MS
//     asking for the sales screen and, half a period later, making a sale (the form's post
//     and the screen it is sent back to). Open loop: every request has a time fixed in
//     advance, and its latency counts from that time, so a slow server cannot hide behind
//     tablets that wait for it. Runs until its standard input ends, then writes one line per
//     request to SALIDA: "pantalla|venta PROGRAMADA_NS LATENCIA_US ESTADO".
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "backup/copia.h"
#include "base/afluencia.h"
#include "base/escucha.h"
#include "base/json.h"
#include "base/sistema.h"
#include "local_pos/ajustes.h"
#include "local_pos/aplicacion.h"
#include "local_pos/arranque.h"
#include "local_pos/mariadb.h"
#include "local_pos/php.h"
#include "local_pos/plan_pool.h"
#include "local_pos/pool.h"
#include "local_pos/puerta.h"

namespace {

namespace asio = boost::asio;
namespace bh = boost::beast::http;
using asio::ip::tcp;
using Reloj = std::chrono::steady_clock;

long long ns(Reloj::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// A pool of the shop's PHP and its front door on puerto.
struct Puesto {
  std::unique_ptr<bv::Pool> pool;
  std::shared_ptr<bv::ServidorHttp> servidor;
  std::thread hilo;
};

std::optional<Puesto> abrirPuesto(const bv::Aplicacion& app, const bv::Php& php, bool cgi,
                                  bv::Afluencia* afluencia, const std::string& puerto) {
  const unsigned procesadores = std::thread::hardware_concurrency();
  const int trabajadores = bv::trabajadoresPara(procesadores);
  bv::OpcionesPool opcionesPool;
  opcionesPool.afluencia = afluencia;
  opcionesPool.maximo = bv::maximoTrabajadores(trabajadores, procesadores, bv::memoriaFisicaMB());
  opcionesPool.fastcgi = cgi;
  Puesto p;
  p.pool = std::make_unique<bv::Pool>(trabajadores, cgi ? php.cgi() : php.programa(), php.ini(),
                                      app.app(), app.Entorno(), opcionesPool);
  p.pool->Iniciar();
  auto escucha = bv::Escucha::Abrir("127.0.0.1", puerto);
  if (!escucha) {
    std::fprintf(stderr, "%s\n", escucha.error().Mensaje().c_str());
    return std::nullopt;
  }
  bv::Puerta puerta;
  puerta.app = app.app();
  puerta.instalado = [] { return true; };
  puerta.pool = p.pool.get();
  puerta.hilosES = bv::hilosDePuerta(procesadores);
  p.servidor = bv::servidorDePuerta(std::move(*escucha), std::move(puerta));
  p.hilo = std::thread([s = p.servidor] { s->Servir(); });
  return p;
}

void cerrarPuesto(Puesto& p) {
  p.servidor->Parar();
  p.hilo.join();
  p.pool->Parar();
}

int servir(const std::string& raiz, const std::string& puerto, const std::string& datosBD,
           int puertoBD, const std::string& puertoIntegrado) {
  std::ifstream f(raiz + "/local.json");
  std::stringstream texto;
  texto << f.rdbuf();
  auto json = bv::analizarJson(texto.str());
  if (!json) {
    std::fprintf(stderr, "local.json: %s\n", json.error().Mensaje().c_str());
    return 1;
  }
  bv::LocalCfg cfg = bv::decodificarCfg(*json);
  // The port the shop was made with may be taken by now (an outgoing connection's, even).
  cfg.PuertoBD = puertoBD;
  bv::Aplicacion app(raiz, cfg);
  const bv::Php php(raiz + "/prog", app);
  bv::Maria maria(raiz + "/prog/mariadb", datosBD, cfg.PuertoBD, cfg.ClaveRoot);
  if (auto r = maria.Iniciar(); !r) {
    std::fprintf(stderr, "base de datos: %s\n", r.error().Mensaje().c_str());
    return 1;
  }
  const unsigned procesadores = std::thread::hardware_concurrency();
  const int trabajadores = bv::trabajadoresPara(procesadores);
  bv::Afluencia afluencia;
  // As local mode does: the package's php-cgi when it has one.
  std::optional<Puesto> puesto = abrirPuesto(app, php, !php.cgi().empty(), &afluencia, puerto);
  std::optional<Puesto> integrado;
  if (puesto && !puertoIntegrado.empty()) {
    integrado = abrirPuesto(app, php, false, nullptr, puertoIntegrado);
    if (!integrado) cerrarPuesto(*puesto);
  }
  if (!puesto || (!puertoIntegrado.empty() && !integrado)) {
    maria.Parar();
    return 1;
  }
  std::printf("listo %d trabajadores, hasta %d, %s\n", trabajadores,
              bv::maximoTrabajadores(trabajadores, procesadores, bv::memoriaFisicaMB()),
              php.cgi().empty() ? "php" : "php-cgi");
  std::fflush(stdout);

  std::string linea;
  while (std::getline(std::cin, linea)) {
    if (!linea.starts_with("copia ")) continue;
    bv::DependenciasCopia d;
    d.raiz = raiz;
    d.app = app.app();
    d.volcador = maria.bin("mariadb-dump");
    d.puertoBD = maria.Puerto;
    d.credenciales = [&maria]() -> bv::Resultado<bv::OpcionCredenciales> {
      auto c = maria.NuevasCredenciales();
      if (!c) return c.error();
      std::shared_ptr<const bv::Credenciales> vida = std::move(*c);
      return bv::OpcionCredenciales{vida->Opcion(), vida};
    };
    // Never uploaded before: every backup is packed to the end and "sent".
    d.leerCuenta = [] { return std::pair(std::string(64, 'a'), std::string()); };
    d.anotarSubida = [](const std::string&, const std::string&) {};
    d.pieza = [](const std::string& t) {
      std::fprintf(stderr, "Copia en la nube: %s\n", t.c_str());
    };
    d.phpScript = [&php](const std::string& script, const std::string& entrada) {
      auto s = php.Script(script, entrada);
      return bv::Corrida{std::move(s.texto), std::move(s.resultado)};
    };
    d.subir = [](const std::string&, const std::string&) -> bv::Hecho { return {}; };
    d.segundoPlano = linea == "copia 1";
    d.afluencia = &afluencia;
    // When the dump ran, to tell the till's latency during it from that during the packing.
    Reloj::time_point volcadoInicio{}, volcadoFin{};
    double volcadoMB = 0;
    d.ejecutar = [&](const bv::Orden& o) {
      std::uint64_t bytes = 0;
      bv::Orden contada = o;
      contada.entregar = [&bytes, &o](std::string_view trozo) {
        bytes += trozo.size();
        return o.entregar(trozo);
      };
      volcadoInicio = Reloj::now();
      bv::Corrida c = bv::ejecutar(contada);
      volcadoFin = Reloj::now();
      volcadoMB = static_cast<double>(bytes) / (1 << 20);
      return c;
    };
    const auto inicio = Reloj::now();
    const bv::Hecho r = bv::subirCopia(d, false);
    const auto fin = Reloj::now();
    std::printf("copia %d %lld %lld %lld %lld %.0f %s\n", d.segundoPlano ? 1 : 0, ns(inicio),
                ns(fin), ns(volcadoInicio), ns(volcadoFin), volcadoMB,
                r ? "bien" : r.error().Mensaje().c_str());
    std::fflush(stdout);
  }
  cerrarPuesto(*puesto);
  if (integrado) cerrarPuesto(*integrado);
  maria.Parar();
  return 0;
}

struct Registro {
  const char* tipo;
  long long programada;
  long long latenciaUs;
  int estado;
};

// One tablet: a browser that keeps its connection and its session.
class Tableta {
 public:
  Tableta(int puerto, std::string host) : puerto_(puerto), host_(std::move(host)) {}

  // The answer's status (0: no answer), its body and where it sends to.
  struct Respuesta {
    int estado = 0;
    std::string cuerpo;
    std::string lugar;
  };

  Respuesta Pedir(bh::verb metodo, const std::string& ruta, const std::string& cuerpo = "") {
    for (int intento = 0; intento < 2; ++intento) {
      boost::system::error_code ec;
      if (!socket_.is_open()) {
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                      static_cast<unsigned short>(puerto_)),
                        ec);
        if (ec) {
          socket_.close(ec);
          continue;
        }
      }
      bh::request<bh::string_body> pet(metodo, ruta, 11);
      pet.set(bh::field::host, host_);
      if (!galleta_.empty()) pet.set(bh::field::cookie, "bv_sesion=" + galleta_);
      if (metodo == bh::verb::post) {
        pet.set(bh::field::content_type, "application/x-www-form-urlencoded");
        pet.body() = cuerpo;
        pet.prepare_payload();
      }
      bh::write(socket_, pet, ec);
      boost::beast::flat_buffer buf;
      bh::response<bh::string_body> res;
      if (!ec) bh::read(socket_, buf, res, ec);
      if (ec) {
        // The server closed a kept connection: once more on a new one.
        socket_.close(ec);
        continue;
      }
      for (const auto& campo : res.base()) {
        if (campo.name() != bh::field::set_cookie) continue;
        const std::string v(campo.value());
        if (v.starts_with("bv_sesion=")) galleta_ = v.substr(10, v.find(';') - 10);
      }
      Respuesta r{static_cast<int>(res.result_int()), std::move(res.body()),
                  std::string(res[bh::field::location])};
      if (!res.keep_alive()) socket_.close(ec);
      return r;
    }
    return {};
  }

  bool Entrar() {
    return Pedir(bh::verb::post, "/login", "usuario=admin&clave=cafe-con-leche").estado / 100 ==
               3 &&
           !galleta_.empty();
  }

  // The sales screen: its form's token and a product to sell. Its status.
  int Pantalla() {
    const Respuesta r = Pedir(bh::verb::get, "/Tpv");
    csrf_ = entre(r.cuerpo, "name=\"csrf\" value=\"", "\"");
    producto_ = entre(r.cuerpo, "name=\"cantidad[", "]");
    return r.estado == 200 && !csrf_.empty() ? 200 : (r.estado == 200 ? 500 : r.estado);
  }

  // A sale of one product and the screen it is sent back to. Its status.
  int Venta() {
    const Respuesta r = Pedir(bh::verb::post, "/Tpv",
                              "csrf=" + csrf_ + "&cantidad%5B" + producto_ + "%5D=1&impresora=");
    if (r.estado / 100 != 3 || !r.lugar.starts_with("/Tpv?hecho="))
      return r.estado == 200 ? 500 : r.estado;
    const Respuesta hecho = Pedir(bh::verb::get, r.lugar);
    if (hecho.estado == 200 && hecho.cuerpo.find("en la cola de impresi") == std::string::npos)
      return 500;
    return hecho.estado;
  }

 private:
  static std::string entre(const std::string& s, const std::string& antes,
                           const std::string& despues) {
    const auto i = s.find(antes);
    if (i == std::string::npos) return "";
    const auto j = s.find(despues, i + antes.size());
    return j == std::string::npos ? "" : s.substr(i + antes.size(), j - i - antes.size());
  }

  asio::io_context io_;
  tcp::socket socket_{io_};
  const int puerto_;
  const std::string host_;
  std::string galleta_, csrf_, producto_;
};

int tabletas(int puerto, int n, int periodoMs, const std::string& salida) {
  const auto periodo = std::chrono::milliseconds(periodoMs);
  std::atomic<bool> parar{false};
  std::vector<std::vector<Registro>> registros(static_cast<size_t>(n));
  std::vector<std::thread> hilos;
  const auto inicio = Reloj::now() + std::chrono::seconds(1);
  std::atomic<int> sinSesion{0};
  for (int i = 0; i < n; ++i) {
    hilos.emplace_back([&, i] {
      Tableta t(puerto, "192.168.1.50:" + std::to_string(puerto));
      if (!t.Entrar()) {
        ++sinSesion;
        return;
      }
      auto& mios = registros[static_cast<size_t>(i)];
      const auto desfase = periodo * i / n;
      for (long k = 0; !parar; ++k) {
        const auto pantalla = inicio + desfase + periodo * k;
        std::this_thread::sleep_until(pantalla);
        if (parar) break;
        int e = t.Pantalla();
        mios.push_back(
            {"pantalla", ns(pantalla),
             std::chrono::duration_cast<std::chrono::microseconds>(Reloj::now() - pantalla).count(),
             e});
        const auto venta = pantalla + periodo / 2;
        std::this_thread::sleep_until(venta);
        e = t.Venta();
        mios.push_back(
            {"venta", ns(venta),
             std::chrono::duration_cast<std::chrono::microseconds>(Reloj::now() - venta).count(),
             e});
      }
    });
  }
  std::string linea;
  while (std::getline(std::cin, linea)) {
  }
  parar = true;
  for (auto& h : hilos) h.join();
  std::ofstream f(salida);
  for (const auto& mios : registros) {
    for (const auto& r : mios)
      f << r.tipo << ' ' << r.programada << ' ' << r.latenciaUs << ' ' << r.estado << '\n';
  }
  if (sinSesion > 0) {
    std::fprintf(stderr, "%d tabletas no han podido entrar\n", sinSesion.load());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string que = argc > 1 ? argv[1] : "";
  if (que == "servir" && (argc == 6 || argc == 7))
    return servir(argv[2], argv[3], argv[4], std::atoi(argv[5]), argc == 7 ? argv[6] : "");
  if (que == "tabletas" && argc == 6)
    return tabletas(std::stoi(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]), argv[5]);
  std::fprintf(
      stderr,
      "uso: %s servir RAIZ PUERTO DATOS_BD PUERTO_BD [PUERTO_INTEGRADO] | tabletas PUERTO N "
      "PERIODO_MS SALIDA\n",
      argv[0]);
  return 2;
}
