// Starting a program that lives on by itself: detached from us (own session, no terminal,
// standard streams on the null device). `lanzarSuelto` never looks back at it; a `Suelto`
// keeps an eye on one for a while (the update's watchdog on the new version) and lets it go
// when destroyed: nothing of ours ends with it, not even its job on Windows. A `Suelto` is
// for one thread. Any thread otherwise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/resultado.h"

namespace bv {

// Starts programa with args (not counting the program itself). Returns once the program
// has started; an error when it could not be started (missing, not executable...).
Hecho lanzarSuelto(const std::string& programa, const std::vector<std::string>& args);

class Suelto {
 public:
  virtual ~Suelto() = default;
  // Whether it still runs (it ended: its exit status is kept for `Estado`).
  virtual bool Vive() = 0;
  // Its exit status once `Vive` said it ended; -1 before.
  virtual int Estado() const = 0;
  // Asks it to stop in order: the termination signal on POSIX, which the program answers by
  // stopping its local POS; on Windows, where a detached program hears no such request, the
  // same as `Matar` (its children are in its job objects and go with it).
  virtual void PedirParada() = 0;
  // Ends it at once.
  virtual void Matar() = 0;
};

// As lanzarSuelto, keeping the means to watch and end what was started.
Resultado<std::unique_ptr<Suelto>> lanzarVigilado(const std::string& programa,
                                                  const std::vector<std::string>& args);

// The full path of an executable found through PATH (or nombre itself when it already
// names a path), or empty text.
std::string buscarPrograma(const std::string& nombre);

}  // namespace bv
