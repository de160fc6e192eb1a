/*
 * Runs a child to its end on top of Proceso: launch, wait on the calling thread, then hand back
 * its text or status, with a failed launch returned before any wait. The timed run adds a thread
 * that kills the child at the limit, which lets the blocked wait finish. The detalle helpers serve
 * Lanzar and Esperar.
 */
#include "base/proceso.h"

#include <condition_variable>
#include <string>
#include <thread>

#include "base/cerrojo.h"
#include "base/suelto.h"

namespace bv {

void ocultar(Orden& orden) { orden.oculta = true; }

Corrida ejecutar(const Orden& orden) {
  auto p = Proceso::Lanzar(orden);
  if (!p) return {std::string(), p.error()};
  Hecho r = (*p)->Esperar();
  return {(*p)->Texto(), std::move(r)};
}

Corrida ejecutar(const Orden& orden, Duracion limite) {
  auto p = Proceso::Lanzar(orden);
  if (!p) return {std::string(), p.error()};
  Proceso& proceso = **p;
  Cerrojo fin_mu;  // guards fin
  std::condition_variable aviso;
  bool fin = false;
  std::thread vigia([&] {
    bool aTiempo;
    {
      const auto hasta = std::chrono::steady_clock::now() + limite;
      Llave l(fin_mu);
      // Testing fin before each wait catches a run that ended before this thread took the lock,
      // and absorbs spurious wakeups.
      while (!fin && l.EsperarHasta(aviso, hasta)) {
      }
      aTiempo = fin;
    }
    // Never with fin_mu held: Matar takes the process's own lock.
    if (!aTiempo) proceso.Matar();
  });
  Hecho r = proceso.Esperar();
  {
    Llave l(fin_mu);
    fin = true;
  }
  aviso.notify_all();
  // The thread borrows proceso and these locals by reference, so it must end before they are
  // destroyed.
  vigia.join();
  return {proceso.Texto(), std::move(r)};
}

Resultado<int> ejecutarYEsperar(const std::string& programa, const std::vector<std::string>& args) {
  Orden orden;
  orden.programa = programa;
  orden.args = args;
  ocultar(orden);
  auto p = Proceso::Lanzar(orden);
  if (!p) return p.error();
  (void)(*p)->Esperar();
  // A nonzero exit is a value here, not an error: "exit 3" gives 3, and death by signal 9 gives
  // 128 + 9 = 137.
  return (*p)->Estado();
}

namespace detalle {

Error errorDeEstado(int estado, bool porSenal) {
  if (porSenal) return Error("terminado por la señal " + std::to_string(estado));
  return Error("estado de salida " + std::to_string(estado));
}

Resultado<std::string> rutaDelPrograma(const std::string& programa, std::string_view separadores) {
  if (programa.find_first_of(separadores) != std::string::npos) return programa;
  std::string ruta = buscarPrograma(programa);
  if (ruta.empty()) return Error("no se encuentra el programa " + programa);
  return ruta;
}

Hecho conDestino(const Orden& orden) {
  // Calling an empty std::function would throw in the middle of Esperar.
  if (orden.salida == Salida::Entregada && !orden.entregar) {
    return Error(orden.programa + ": la salida no tiene destino");
  }
  return {};
}

}  // namespace detalle

}  // namespace bv
