// `Maria`, the manager of the local POS's private MariaDB server: creates its data folder
// from the package's scripts, starts it on a loopback port, waits for it, runs statements
// and dumps through the client, and shuts it down. A new data folder is made whole aside
// (bootstrap, a first run that gives root its password, an orderly stop, every file synced)
// and only then takes its place by one rename, so a cut at any moment leaves either no data
// folder or a finished one. Once started, a server that ends by itself (a crash, a kill) is
// started again after a short pause by the watcher thread, until `Parar`.
// Threads: `Iniciar` once, from the start task; then `SQL`, `sql` and `Importar` from any
// number of tasks at once (each is its own client process); `Parar` from the signal task,
// also while `Iniciar` is still under way (the server is then not started, or stopped).
// The public fields are fixed at construction. `servidor_mu_` guards
// the server's process, the stop mark and the server's end report (written by the watcher).
// No password ever reaches a command line: the client tools read it from a credentials
// option file (0600, in a private folder beside the data folder, removed after each run).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/cerrojo.h"
#include "base/proceso.h"
#include "base/reloj.h"
#include "base/resultado.h"
#include "local_pos/credenciales.h"
#include "status_web/local.h"

namespace bv {

// The client's message in its output: the first line that begins with "ERROR" (the client
// echoes the failed statement between dashes before it), else the first line.
std::string lineaDeError(std::string_view texto);

// Whether a data folder may hold the shop's data: any database besides the server's own
// (mysql, performance_schema, sys, test), or a folder that cannot be read. Such a folder is
// never removed.
bool tieneDatosDeLaTienda(const std::string& datos);

// The waits of the manager; tests shorten them.
struct TiemposMaria {
  int intentosArranque = 120;
  Duracion conexion = std::chrono::seconds(1);
  Duracion pausaArranque = std::chrono::milliseconds(500);
  int intentosSql = 20;
  Duracion pausaSql = std::chrono::milliseconds(500);
  // The whole orderly stop: the shutdown command and the wait for the server's end.
  Duracion parada = std::chrono::seconds(20);
  // Between an unexpected end of the running server and its next start.
  Duracion pausaReinicio = std::chrono::seconds(2);
};

class Maria {
 public:
  // Told, from the watcher thread, what happens to a server that ended by itself: "Se ha
  // parado (…): arrancando de nuevo", then "En marcha" once it answers again, each with its state.
  // Logged when empty.
  using Aviso = std::function<void(const std::string&, EstadoPieza)>;

  Maria(std::string base, std::string datos, int puerto, std::string clave,
        Reloj& reloj = RelojReal(), TiemposMaria tiempos = {}, Aviso avisar = {});
  // Kills a server still running (only tests let one go this way) and joins the watcher.
  ~Maria();
  Maria(const Maria&) = delete;
  Maria& operator=(const Maria&) = delete;

  const std::string Base;   // the package's mariadb folder: bin/ and share/
  const std::string Datos;  // the server's data folder; made aside in Datos + ".nueva"
  const int Puerto;
  const std::string Clave;  // root's password

  // Creates the data folder when needed, starts the server, waits for it and proves the
  // connection with "SELECT 1". A folder an interrupted creation of an earlier build left
  // behind is made whole: created afresh when it holds nothing of the shop's and its server
  // cannot start, or given root's password when root still has none.
  Hecho Iniciar();
  // Statements as root with Clave (up to 20 attempts).
  Hecho SQL(const std::string& sentencias);
  // Loads a dump file into the named database; no retries.
  Hecho Importar(const std::string& base, const std::string& archivo);
  // Orderly shutdown; the server is killed when that fails or when the whole stop would
  // take longer than 20 s.
  void Parar();

  // The program file of a server tool ("mariadbd", "mariadb", "mariadb-admin", "mariadb-dump").
  std::string bin(std::string_view herramienta) const;
  // A fresh credentials option file with Clave, for a client tool (the backup's dump too).
  Resultado<std::unique_ptr<Credenciales>> NuevasCredenciales() const;
  std::string registroDeErrores() const;  // error.log in Datos

 private:
  // Statements as root; an empty password gives none (only right after creation).
  Hecho sql(const std::string& clave, const std::string& sentencias);
  Hecho sql(const std::string& clave, const std::string& sentencias, int intentos);
  // The bootstrap of a new data folder in carpeta.
  Hecho crearDatos(const std::string& carpeta);
  // A whole data folder made aside, then moved over Datos (which only a mend lets exist).
  Hecho crear();
  // Starts the server on carpeta with its watcher and waits until it answers.
  Hecho arrancar(const std::string& carpeta);
  // "SELECT 1" with Clave; a root still without password is given Clave first.
  Hecho comprobarClave();
  // Orderly shutdown of proceso within tiempos_.parada in all, killed after; whether it
  // ended by itself.
  bool apagar(const std::shared_ptr<Proceso>& proceso);
  // Forgets an ended server and its watcher, so that another can start.
  Hecho olvidarServidor();
  std::string aparte() const { return Datos + ".nueva"; }
  // The server's end, without waiting: nullopt while it runs (or is being started again).
  std::optional<Hecho> fin();

  // The server's process, or null before it started.
  std::shared_ptr<Proceso> servidor();
  // The server's run on the data folder carpeta.
  Orden ordenServidor(const std::string& carpeta) const;
  // The watcher: waits for the server and starts it again while it should run.
  void vigilar(std::shared_ptr<Proceso> proceso);
  void avisar(const std::string& texto, EstadoPieza estado);

  Reloj& reloj_;
  const TiemposMaria tiempos_;
  const Aviso avisar_;
  std::thread vigia_;

  Cerrojo servidor_mu_;  // guards cmd_, parado_, enMarcha_, fin_
  std::condition_variable fin_cv_;
  std::shared_ptr<Proceso> cmd_ BV_GUARDADO_POR(servidor_mu_);
  bool parado_ BV_GUARDADO_POR(servidor_mu_) = false;
  // `Iniciar` succeeded: from then on an end is not the last
  bool enMarcha_ BV_GUARDADO_POR(servidor_mu_) = false;
  std::optional<Hecho> fin_ BV_GUARDADO_POR(servidor_mu_);
};

}  // namespace bv
