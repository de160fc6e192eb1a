#include "local_pos/mariadb.h"

#include <fmt/format.h>

#include <utility>  // before Asio: Boost 1.74 misses it under C++20

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "base/aleatorio.h"
#include "base/carpetas.h"
#include "base/diario.h"
#include "base/disco.h"
#include "base/programa.h"
#include "base/rutas.h"
#include "base/texto.h"

namespace bv {
namespace {

constexpr std::array<const char*, 6> kGuiones = {
    "mysql_system_tables.sql", "mysql_performance_tables.sql",   "mysql_system_tables_data.sql",
    "fill_help_tables.sql",    "maria_add_gis_sp_bootstrap.sql", "mysql_sys_schema.sql"};

// What a failed run reports: the tool's own words, or the run's error when it said nothing.
std::string oElError(std::string texto, const Hecho& r) {
  if (!texto.empty() || r) return texto;
  return r.error().Mensaje();
}

Orden ordenOculta(std::string programa, std::vector<std::string> args) {
  Orden o;
  o.programa = std::move(programa);
  o.args = std::move(args);
  o.salida = Salida::Capturada;
  ocultar(o);
  return o;
}

void borrarCarpeta(const std::string& carpeta) { (void)borrarArbol(carpeta); }

bool existe(const std::string& r) {
  std::error_code ec;
  return std::filesystem::exists(ruta(r), ec);
}

// Root's password for the three host forms of the local account.
std::string sentenciasDeClave(const std::string& clave) {
  std::string sentencias;
  for (const char* host : {"localhost", "127.0.0.1", "::1"}) {
    sentencias += fmt::format("ALTER USER IF EXISTS 'root'@'{}' IDENTIFIED BY '{}';", host, clave);
  }
  return sentencias;
}

Error cerrando() { return Error("MariaDB no se arranca: el programa se está cerrando"); }

// The server speaks first: a connection that brings its greeting is our server (or at least
// a MariaDB server). A port merely accepting connections may be someone else's listener, and
// the client would then wait for a greeting forever.
bool saluda(int puerto, Duracion limite) {
  namespace ip = boost::asio::ip;
  boost::asio::io_context contexto;
  ip::tcp::socket s(contexto);
  char byte;
  bool hecho = false;
  s.async_connect(
      ip::tcp::endpoint(ip::address_v4::loopback(), static_cast<unsigned short>(puerto)),
      [&](const boost::system::error_code& ec) {
        if (ec) return;
        s.async_read_some(boost::asio::buffer(&byte, 1), [&](const boost::system::error_code& e,
                                                             size_t n) { hecho = !e && n == 1; });
      });
  contexto.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(limite));
  return hecho;
}

}  // namespace

bool tieneDatosDeLaTienda(const std::string& datos) {
  // The server's own databases; anything else could be the shop's, whatever its name.
  static constexpr std::array<std::string_view, 5> kDelServidor = {
      "mysql", "performance_schema", "sys", "test", "information_schema"};
  auto entradas = DiscoDelSistema().Listar(datos);
  if (!entradas) return true;
  for (const EntradaCarpeta& e : *entradas) {
    if (e.carpeta &&
        std::find(kDelServidor.begin(), kDelServidor.end(), e.nombre) == kDelServidor.end())
      return true;
  }
  return false;
}

std::string lineaDeError(std::string_view texto) {
  size_t inicio = 0;
  while (inicio < texto.size()) {
    size_t fin = texto.find('\n', inicio);
    if (fin == std::string_view::npos) fin = texto.size();
    const std::string_view linea = texto.substr(inicio, fin - inicio);
    if (linea.rfind("ERROR", 0) == 0) return primeraLinea(linea);
    inicio = fin + 1;
  }
  return primeraLinea(texto);
}

// --- Maria

Maria::Maria(std::string base, std::string datos, int puerto, std::string clave, Reloj& reloj,
             TiemposMaria tiempos, Aviso avisar)
    : Base(std::move(base)),
      Datos(std::move(datos)),
      Puerto(puerto),
      Clave(std::move(clave)),
      reloj_(reloj),
      tiempos_(tiempos),
      avisar_(std::move(avisar)) {}

Maria::~Maria() {
  std::shared_ptr<Proceso> p;
  {
    Llave l(servidor_mu_);
    parado_ = true;
    p = cmd_;
  }
  fin_cv_.notify_all();
  if (p && !fin()) p->Matar();
  if (vigia_.joinable()) vigia_.join();
}

void Maria::avisar(const std::string& texto, EstadoPieza estado) {
  if (avisar_) {
    avisar_(texto, estado);
  } else {
    Registrar("MariaDB: {}", texto);
  }
}

Orden Maria::ordenServidor(const std::string& carpeta) const {
  Orden o =
      ordenOculta(bin("mariadbd"),
                  {"--no-defaults", "--basedir=" + Base, "--datadir=" + carpeta,
                   fmt::format("--port={}", Puerto), "--bind-address=127.0.0.1",
                   "--skip-name-resolve", "--character-set-server=utf8mb4",
                   "--collation-server=utf8mb4_unicode_520_ci", "--innodb-buffer-pool-size=128M",
                   "--max-connections=60", "--log-error=" + unirRuta(carpeta, "error.log")});
  o.salida = Salida::Nula;
  return o;
}

void Maria::vigilar(std::shared_ptr<Proceso> proceso) {
  for (;;) {
    Hecho r = proceso ? proceso->Esperar() : Hecho(Error("no se ha podido arrancar"));
    bool ultimo = false;
    {
      Llave l(servidor_mu_);
      if (parado_ || !enMarcha_) {
        fin_ = std::move(r);
        ultimo = true;
      }
    }
    if (ultimo) {
      fin_cv_.notify_all();
      return;
    }
    avisar(fmt::format("Se ha parado ({}): arrancando de nuevo",
                       r ? std::string("<nil>") : r.error().Mensaje()),
           EstadoPieza::Parado);
    {
      const auto hasta = std::chrono::steady_clock::now() + tiempos_.pausaReinicio;
      Llave l(servidor_mu_);
      // A stop during the pause ends the watch at once.
      while (!parado_ && l.EsperarHasta(fin_cv_, hasta)) {
      }
      if (parado_) {
        fin_ = std::move(r);
        ultimo = true;
      } else {
        auto p = Proceso::Lanzar(ordenServidor(Datos));
        proceso = p ? std::shared_ptr<Proceso>(std::move(*p)) : nullptr;
        if (proceso) cmd_ = proceso;
      }
    }
    if (ultimo) {
      fin_cv_.notify_all();
      return;
    }
    if (!proceso) continue;
    for (int i = 0; i < tiempos_.intentosArranque; ++i) {
      {
        // A stop meanwhile: back to the wait, which then ends the watch.
        Llave l(servidor_mu_);
        if (parado_) break;
      }
      if (saluda(Puerto, tiempos_.conexion)) {
        avisar("En marcha", EstadoPieza::Listo);
        break;
      }
      reloj_.Dormir(tiempos_.pausaArranque);
    }
  }
}

std::shared_ptr<Proceso> Maria::servidor() {
  Llave l(servidor_mu_);
  return cmd_;
}

std::string Maria::bin(std::string_view herramienta) const {
  return unirRuta(unirRuta(Base, "bin"), ejecutable(herramienta));
}

std::string Maria::registroDeErrores() const { return unirRuta(Datos, "error.log"); }

Resultado<std::unique_ptr<Credenciales>> Maria::NuevasCredenciales() const {
  // Beside the data folder, not in it: the server would list a folder of its own as a database.
  const std::string padre = textoRuta(ruta(Datos).parent_path());
  return Credenciales::Crear(unirRuta(padre, "credenciales"), Clave);
}

std::optional<Hecho> Maria::fin() {
  Llave l(servidor_mu_);
  return fin_;
}

Hecho Maria::crearDatos(const std::string& carpeta) {
  if (auto r = crearCarpetas(carpeta, 0700); !r) return r.error();
  const std::string share = unirRuta(Base, "share");
  std::string entrada =
      "create database if not exists mysql;\nuse mysql;\nSET @auth_root_socket=NULL;\n";
  for (const char* guion : kGuiones) {
    auto texto = LeerArchivo(unirRuta(share, guion));
    if (!texto) return Error(fmt::format("crear la base de datos: falta {} en el paquete", guion));
    entrada += *texto;
    entrada += '\n';
  }
  Orden o = ordenOculta(
      bin("mariadbd"), {"--no-defaults", "--bootstrap", "--basedir=" + Base, "--datadir=" + carpeta,
                        "--lc-messages-dir=" + share, "--log-warnings=0",
                        "--enforce-storage-engine=", "--max_allowed_packet=8M",
                        "--net_buffer_length=16K", "--skip-name-resolve"});
  o.entrada = Entrada::Texto;
  o.textoEntrada = std::move(entrada);
  const Corrida c = ejecutar(o);
  if (!c.resultado) {
    Registrar("crear la base de datos: {}\n{}", c.resultado.error().Mensaje(), c.texto);
    return Error(fmt::format("crear la base de datos: {}: {}", c.resultado.error().Mensaje(),
                             ultimasLineas(c.texto, 6)));
  }
  return {};
}

Hecho Maria::arrancar(const std::string& carpeta) {
  std::shared_ptr<Proceso> proceso;
  {
    // Under the lock `Parar` takes: a server started after it looked would never stop.
    Llave l(servidor_mu_);
    if (parado_) return cerrando();
    auto p = Proceso::Lanzar(ordenServidor(carpeta));
    if (!p) return p.error();
    cmd_ = std::move(*p);
    proceso = cmd_;
  }
  vigia_ = std::thread([this, proceso] { vigilar(proceso); });

  for (int i = 0; i < tiempos_.intentosArranque; ++i) {
    if (auto f = fin()) {
      return Error(fmt::format("MariaDB se ha cerrado al arrancar ({}); mira {}",
                               *f ? std::string("<nil>") : f->error().Mensaje(),
                               unirRuta(carpeta, "error.log")));
    }
    if (saluda(Puerto, tiempos_.conexion)) break;
    reloj_.Dormir(tiempos_.pausaArranque);
  }
  return {};
}

Hecho Maria::olvidarServidor() {
  // The watcher reports an end before `Iniciar` succeeds as the last one, and returns.
  if (vigia_.joinable()) vigia_.join();
  Llave l(servidor_mu_);
  // `Parar` may still be waiting for this server's end: it keeps it.
  if (parado_) return cerrando();
  cmd_.reset();
  fin_.reset();
  return {};
}

Hecho Maria::crear() {
  const std::string nueva = aparte();
  if (auto r = crearDatos(nueva); !r) {
    borrarCarpeta(nueva);
    return r;
  }
  // Root gets its password from a run of the new folder's own server, which then stops in
  // order: only a folder whose server ended by itself is whole on the disk.
  Hecho r = arrancar(nueva);
  if (r) r = sql("", sentenciasDeClave(Clave));
  if (r) r = SQL("SELECT 1");
  bool apagado = false;
  if (auto p = servidor()) apagado = apagar(p);
  if (auto o = olvidarServidor(); !o) return o;
  // A failed creation stays aside for its error log until the next start removes it.
  if (!r) return r;
  if (!apagado)
    return Error("crear la base de datos: MariaDB no se ha parado en orden; mira " +
                 unirRuta(nueva, "error.log"));
  if (auto s = sincronizarArbol(nueva, DiscoDelSistema()); !s)
    return envolver("crear la base de datos", s.error());
  // Only the mend of a folder with nothing of the shop's in it gets here with one in place.
  if (existe(Datos)) borrarCarpeta(Datos);
  if (auto m = moverCarpeta(nueva, Datos); !m) return envolver("crear la base de datos", m.error());
  return {};
}

Hecho Maria::comprobarClave() {
  Hecho r = SQL("SELECT 1");
  if (r || r.error().Mensaje().rfind("ERROR 1045", 0) != 0) return r;
  // Refused: root may still have no password, where an earlier build's creation was cut
  // right after the server first answered. One try without; the refusal stands otherwise.
  if (!sql("", "SELECT 1", 1)) return r;
  Registrar("MariaDB: root no tenía contraseña; se le pone la del TPV");
  if (auto c = sql("", sentenciasDeClave(Clave)); !c) return c;
  return SQL("SELECT 1");
}

Hecho Maria::Iniciar() {
  if (auto r = crearCarpetas(textoRuta(ruta(Datos).parent_path()), 0700); !r) return r.error();
  // What an interrupted creation made aside: never the shop's, only the rename makes it so.
  borrarCarpeta(aparte());
  // Earlier builds created in place: a folder without mysql/ is their creation cut short.
  if (existe(Datos) && !existe(unirRuta(Datos, "mysql")) && !tieneDatosDeLaTienda(Datos))
    borrarCarpeta(Datos);
  bool creado = false;
  if (!existe(Datos)) {
    if (auto r = crear(); !r) return r;
    creado = true;
  }
  Hecho r = arrancar(Datos);
  // A folder of an earlier build's cut creation whose server cannot start: made afresh when
  // it holds nothing of the shop's.
  if (!r && !creado && fin() && !tieneDatosDeLaTienda(Datos)) {
    Registrar("MariaDB no arranca sobre una carpeta sin datos del TPV: se crea de nuevo ({})",
              r.error().Mensaje());
    if (auto o = olvidarServidor(); !o) return o;
    if (auto c = crear(); !c) return c;
    r = arrancar(Datos);
  }
  if (!r) return r;
  if (auto c = comprobarClave(); !c) return c;
  Llave l(servidor_mu_);
  // Ended meanwhile: the watcher has already reported it as the last end.
  if (fin_) return Error("MariaDB se ha cerrado al arrancar; mira " + registroDeErrores());
  enMarcha_ = true;
  return {};
}

Hecho Maria::SQL(const std::string& sentencias) { return sql(Clave, sentencias); }

Hecho Maria::sql(const std::string& clave, const std::string& sentencias) {
  return sql(clave, sentencias, tiempos_.intentosSql);
}

Hecho Maria::sql(const std::string& clave, const std::string& sentencias, int intentos) {
  std::unique_ptr<Credenciales> cred;
  if (!clave.empty()) {
    const std::string padre = textoRuta(ruta(Datos).parent_path());
    auto c = Credenciales::Crear(unirRuta(padre, "credenciales"), clave);
    if (!c) return c.error();
    cred = std::move(*c);
  }
  Error ultimo("");
  for (int i = 0; i < intentos; ++i) {
    if (i > 0) reloj_.Dormir(tiempos_.pausaSql);
    // Statements go on standard input: they may hold passwords themselves.
    Orden o = ordenOculta(bin("mariadb"), {cred ? cred->Opcion() : "--no-defaults", "-uroot",
                                           "-h127.0.0.1", fmt::format("-P{}", Puerto)});
    o.entrada = Entrada::Texto;
    o.textoEntrada = sentencias;
    const Corrida c = ejecutar(o);
    if (c.resultado) return {};
    ultimo = Error(oElError(lineaDeError(c.texto), c.resultado));
  }
  return ultimo;
}

Hecho Maria::Importar(const std::string& base, const std::string& archivo) {
  auto cred = NuevasCredenciales();
  if (!cred) return cred.error();
  Orden o = ordenOculta(bin("mariadb"),
                        {(*cred)->Opcion(), "-uroot", "-h127.0.0.1", fmt::format("-P{}", Puerto),
                         "--default-character-set=utf8mb4", base});
  o.entrada = Entrada::Archivo;
  o.archivoEntrada = archivo;
  const Corrida c = ejecutar(o);
  if (c.resultado) return {};
  if (c.texto.empty()) return c.resultado.error();
  return Error(ultimasLineas(c.texto, 3));
}

void Maria::Parar() {
  std::shared_ptr<Proceso> proceso;
  bool primera;
  {
    Llave l(servidor_mu_);
    primera = !parado_;
    parado_ = true;
    proceso = cmd_;
  }
  fin_cv_.notify_all();  // wakes a watcher pausing before a restart
  if (!proceso) return;
  const bool enOrden = apagar(proceso);
  // Whoever reads the log after a stop must tell a clean close from a killed server.
  if (primera) {
    Registrar(enOrden ? "MariaDB: cerrada en orden por su herramienta"
                      : "MariaDB: parada sin su herramienta (no respondía o ya se había cerrado)");
  }
}

bool Maria::apagar(const std::shared_ptr<Proceso>& proceso) {
  // Already ended (a failed start): nothing to ask, and the port may be someone else's.
  if (fin()) return false;
  // One bound for the whole stop, not one per step: a shutdown command that is slow to
  // answer leaves only the rest of it for the server's end.
  const Monotono hasta = reloj_.AhoraMonotono() + tiempos_.parada;
  const auto resta = [&] { return std::max(Duracion::zero(), hasta - reloj_.AhoraMonotono()); };
  bool apagado = false;
  if (auto cred = NuevasCredenciales()) {
    // Bounded too: a server that accepts but never answers would hold the tool forever.
    const Corrida c =
        ejecutar(ordenOculta(bin("mariadb-admin"), {(*cred)->Opcion(), "-uroot", "-h127.0.0.1",
                                                    fmt::format("-P{}", Puerto), "shutdown"}),
                 resta());
    apagado = c.resultado.ok();
  }
  if (!apagado) proceso->Matar();
  {
    const auto limite = std::chrono::steady_clock::now() + resta();
    Llave l(servidor_mu_);
    while (!fin_ && l.EsperarHasta(fin_cv_, limite)) {
    }
    if (fin_) return apagado && fin_->ok();
  }
  proceso->Matar();
  return false;
}

}  // namespace bv
