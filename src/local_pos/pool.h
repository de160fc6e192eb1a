// The PHP worker pool: PHP built-in servers, one request at a time each, on loopback ports of
// their own; or FastCGI responders (php-cgi), where the base workers are the children of one
// php-cgi on one port, which forks them at its start (so they share its memory) and replaces
// any child that ends, and each extra worker is a php-cgi of its own. Each process is kept
// running by a watcher thread that starts it again a moment after it ends, its tree ending
// with it. Every application request is handed to one idle worker through a reverse proxy
// (HTTP or FastCGI), the requests in the order they began to wait, the idle workers the one
// given back last first (libres.h). A base number of workers runs always; when every worker is busy
// and requests have waited without a break for a short while (the owner's slow pages must not stop
// the tablets, nor a rush of quick requests queue behind too few workers), a manager thread starts
// one more, up to a cap, one at a time, and stops an extra worker once it has been idle for a while
// (plan_pool.h). An extra worker serves only once its port answers, so no request waits for a PHP
// start while another worker is free.
//
// Ownership: the pool owns its workers' processes and its watcher and manager threads;
// destroying it stops everything (as `Parar`) and joins them.
// Threads: `Servir` runs on the front door's handler threads, any number at once, and
// `ReenvioOTurno` on its I/O threads;
// `Iniciar` and `Parar` on any thread (`Parar` is idempotent). Locks: each worker's
// trabajador_mu_ guards its current process and whether an extra worker is wanted, between
// its watcher, the manager and `Parar`; parar_mu_ pairs with the condition that wakes
// watchers out of their pause when the pool stops; gestor_mu_ with the one that wakes the
// manager; the idle queue has its own. No code holds two of them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/afluencia.h"
#include "base/cerrojo.h"
#include "base/proceso.h"
#include "http/reenvio_fastcgi.h"
#include "http/servidor.h"
#include "local_pos/libres.h"

namespace bv {

// What a client gets while its worker is restarting.
inline constexpr std::string_view kTextoReiniciando =
    "El TPV se está reiniciando: vuelve a intentarlo en unos segundos.";

struct OpcionesPool {
  using Duracion = std::chrono::milliseconds;
  // Between a worker's end and its next start.
  Duracion pausa = std::chrono::seconds(1);
  // `Iniciar`'s wait for each worker: attempts, time per connection, pause after a failure.
  int intentos = 40;
  Duracion tiempoConexion = std::chrono::milliseconds(250);
  Duracion pausaIntento = std::chrono::milliseconds(250);
  // The first free port from a start port (0 when none); tests give their own.
  std::function<int(int)> puertoLibre;
  // Counts each request from the moment a worker is its own until the worker is given back;
  // it must outlive the pool. None: nothing counts.
  Afluencia* afluencia = nullptr;
  // Where the restart lines go; the process log when empty.
  std::function<void(const std::string&)> registrar;
  // The most workers at once, extra ones included; at most the base count: no extra ones.
  int maximo = 0;
  // How long a request waits with every worker busy before one more is started.
  Duracion esperaParaCrecer = std::chrono::milliseconds(100);
  // How long an extra worker may stay idle before it is stopped.
  Duracion vidaOciosa = std::chrono::seconds(60);
  // The program is php-cgi and the workers speak FastCGI (see the top of this file).
  bool fastcgi = false;
};

class Pool {
 public:
  // Builds n workers on ports chosen from 19100 + 7·i upward, never two on the same port
  // (extra ones get theirs the same way when they start). Starts nothing.
  Pool(int n, std::string php, std::string ini, std::string app, std::vector<std::string> entorno,
       OpcionesPool opciones = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Starts every worker's watcher, then waits for each worker's port to answer, in order,
  // each for a bounded time; a worker that never answers is passed over silently.
  void Iniciar();
  // Forwards the exchange to an idle worker, waiting for one as long as it takes unless the
  // client goes first (`Intercambio::SeFue`: nothing is sent, no worker is taken). The
  // client is only watched when the request has to wait.
  void Servir(Intercambio& x);
  // For the front door to forward a request from its I/O threads: an idle worker, given back
  // when that exchange ends; or, when every worker is busy or requests already wait, a turn
  // among them, in arrival order, and the worker goes to entregar when it comes (see
  // `ReenvioDirecto`). Never waits.
  AnteReenvio ReenvioOTurno(const EntregaReenvio& entregar);
  // Kills every worker's whole process tree and keeps them from starting again. Does not
  // wait for the watchers; the destructor does.
  void Parar();

  // The ports of the workers running now (extra ones included).
  std::vector<int> Puertos() const;
  // Workers running or starting now, extra ones included.
  int EnMarcha() const;

 private:
  struct Trabajador {
    std::size_t indice = 0;
    // The worker whose process serves this one: itself, or the first worker for the base
    // workers of a FastCGI group, which have no process or watcher of their own.
    std::size_t proceso = 0;
    bool extra = false;  // beyond the base count: started and stopped by the manager
    std::atomic<int> puerto{0};
    Cerrojo trabajador_mu_;                                        // guards cmd and querido
    std::shared_ptr<Proceso> cmd BV_GUARDADO_POR(trabajador_mu_);  // the current run
    bool querido BV_GUARDADO_POR(trabajador_mu_) = false;          // an extra worker: wanted now
    std::jthread vigilante;  // started by Iniciar (base) or the manager (extra)
  };
  void Vigilar(Trabajador& t);
  // Whether the run that serves worker t has ended or is ending.
  bool Murio(const Trabajador& t);
  // What one run of worker t is.
  Orden ordenDe(const Trabajador& t) const;
  bool Parando();
  // Waits up to pausa for `Parar`; whether it came.
  bool esperarParada(OpcionesPool::Duracion pausa);
  // An extra worker's watcher: whether it should go on (wanted, pool not stopping).
  bool sigueQuerido(Trabajador& t);
  // Until the worker's port answers, its run ends or the pool stops; whether it answers.
  bool esperarPuerto(Trabajador& t, Proceso& p);
  void registrar(const std::string& linea) const;
  // The manager: grows and shrinks the pool until it stops.
  void gestionar();
  void avisarGestor();
  // Gives a worker back after a request.
  void devolver(std::size_t i);
  // What the front door forwards to worker i with, given back once.
  Reenvio reenvioA(std::size_t i);
  // Starts one extra worker; whether it could (a free slot and a free port).
  bool crecer();
  void retirar(Trabajador& t);

  const std::string php_, ini_, app_;
  const std::vector<std::string> entorno_;
  const OpcionesPool opciones_;
  // What the FastCGI forward runs; none for built-in servers.
  const std::shared_ptr<const AplicacionFastcgi> aplicacion_;
  const int base_;       // workers always running
  const bool elastico_;  // extra workers allowed: the manager runs
  std::vector<std::unique_ptr<Trabajador>> trabajadores_;
  Libres libres_;

  // Set once under parar_mu_, never cleared; read without the lock, so a watcher can test
  // it while it holds its worker's lock.
  std::atomic<bool> parar_{false};
  Cerrojo parar_mu_;  // what parar_cv_ waits with; parar_ is atomic
  std::condition_variable parar_cv_;

  std::atomic<bool> arrancando_{false};  // an extra worker is starting and does not serve yet

  Cerrojo gestor_mu_;  // guards avisado_; what gestor_cv_ waits with
  std::condition_variable gestor_cv_;
  bool avisado_ BV_GUARDADO_POR(gestor_mu_) = false;
  // Whether the manager must hear of the next extra worker given back: only when it has no
  // look already due before that worker's idle life could end. Otherwise the thousands of
  // requests a second of a busy till would each wake it.
  std::atomic<bool> avisarAlDevolver_{true};
  std::jthread gestor_;  // started by Iniciar when extra workers are allowed
};

}  // namespace bv
