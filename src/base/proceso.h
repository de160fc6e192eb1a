// Child processes. An `Orden` describes one run (program, arguments, working folder, exact
// environment, where standard input comes from and where output goes); `Proceso::Lanzar`
// starts it and the returned `Proceso` owns the child until it has been waited for. Only the
// three standard streams reach the child: every other descriptor or handle stays behind.
// Every child leads a process group of its own (a job object on Windows), so `Matar` ends
// the whole tree it started.
// Threads: one thread calls `Esperar`; `Matar` may be called from any other thread at any
// time, before, during or after the wait (the lock proceso_mu_ keeps it off a reaped child).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cerrojo.h"
#include "base/reloj.h"
#include "base/resultado.h"

namespace bv {

enum class Entrada {
  Nula,     // the null device: an immediate end of input
  Texto,    // `textoEntrada`, then end of input
  Archivo,  // the file `archivoEntrada`, read from its start
};

enum class Salida {
  Nula,       // both streams to the null device
  Capturada,  // standard output and error together, in the order written
  Heredada,   // both streams are ours
  Entregada,  // standard output handed to `entregar` as it comes; error captured
};

struct Orden {
  // A path, or a bare name looked up through PATH.
  std::string programa;
  std::vector<std::string> args;  // not counting the program itself
  std::string carpeta;            // working folder; empty: ours
  // The child's whole environment as "NOMBRE=valor" entries; nullopt: ours, as inherited.
  std::optional<std::vector<std::string>> entorno;
  Entrada entrada = Entrada::Nula;
  std::string textoEntrada;
  std::string archivoEntrada;
  Salida salida = Salida::Nula;
  // For `Salida::Entregada`: each piece of standard output in order, on the thread in
  // `Esperar`. Nothing more is read while it runs, so a consumer that takes its time holds
  // the child back (the child's writes wait on the full pipe). An error ends the run: the
  // child is killed with its tree and `Esperar` returns that error.
  std::function<Hecho(std::string_view)> entregar;
  // Set by `ocultar`.
  bool oculta = false;
  // Work the shop must not feel (the backup's dump): the child is born at background
  // priority (see base/prioridad.h). Linux: nice 19, the idle scheduling and I/O classes,
  // and nice 19 for the session group it leads when hidden. Windows: the idle priority
  // class and the lowest memory priority; a process enters the background mode proper only
  // by itself, so its I/O keeps the normal priority there.
  bool segundoPlano = false;
  // When the child ends, whatever is left of the tree it started is killed as it is reaped,
  // before `Esperar` returns: a server whose workers are its children (php-cgi) must not
  // leave them serving its port, unwatched, after its own end.
  bool arrastrarArbol = false;
};

// Prepares the run to start without any window or terminal: on Windows a hidden window and
// CREATE_NO_WINDOW; elsewhere a new session with no controlling terminal (standard input
// stays the null device unless the run gives one).
void ocultar(Orden& orden);

class Proceso {
 public:
  // Starts the run. Errors: the program is missing or cannot be executed, the input file
  // cannot be opened, the output file cannot be created, the system refused.
  static Resultado<std::unique_ptr<Proceso>> Lanzar(const Orden& orden);

  // Kills the tree and reaps the child when nobody waited for it.
  ~Proceso();
  Proceso(const Proceso&) = delete;
  Proceso& operator=(const Proceso&) = delete;

  // Feeds the input text, collects the output and waits for the child to end. No error for
  // exit status 0; otherwise "estado de salida N" or "terminado por la señal N". Call once.
  Hecho Esperar();
  // What was captured (both streams, or the error stream for `Salida::Entregada`). Complete
  // once `Esperar` has returned; read it from the thread that waited.
  const std::string& Texto() const { return texto_; }
  // The exit status after `Esperar` (128 + the signal when a signal ended it).
  int Estado() const { return estado_; }
  // Ends the child and everything it started, at once (SIGKILL / job termination).
  // Does nothing once the child has been reaped.
  void Matar();
  // Whether the child has ended or is ending (any thread, never waits). Already true when
  // its open files close on the way out, so a peer that sees its connection end can ask
  // whether the child finished its work or died.
  bool Terminando();

  struct Plataforma;

 private:
  explicit Proceso(std::unique_ptr<Plataforma> p);

  std::unique_ptr<Plataforma> p_;
  Cerrojo proceso_mu_;  // guards the child's identity between the waiter and Matar
  bool reaped_ BV_GUARDADO_POR(proceso_mu_) = false;
  bool esperado_ = false;  // only the waiting thread
  std::string texto_;
  int estado_ = -1;
};

// One run to its end: the captured text and the run's error (start or exit status).
struct Corrida {
  std::string texto;
  Hecho resultado;
};
Corrida ejecutar(const Orden& orden);
// The same, but a run still going after limite is killed with its tree (and reports so).
Corrida ejecutar(const Orden& orden, Duracion limite);

// Runs programa (found through PATH) hidden, with the null device as its standard streams,
// our environment and folder, and waits. The exit status, or an error when it could not start.
Resultado<int> ejecutarYEsperar(const std::string& programa, const std::vector<std::string>& args);

namespace detalle {
// The error of an exit status as the waits report it.
Error errorDeEstado(int estado, bool porSenal);
// The file Lanzar starts: the program as given when it names a path (holds one of the
// platform's separadores), otherwise the one PATH finds; an error when PATH has none.
Resultado<std::string> rutaDelPrograma(const std::string& programa, std::string_view separadores);
// The error of an order whose delivered output has nobody to take it, if it is one.
Hecho conDestino(const Orden& orden);
}  // namespace detalle

}  // namespace bv
