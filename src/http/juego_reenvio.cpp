/*
 * Keeps the idle sets in one list for the whole process: a Prestado takes the last one returned,
 * or a new one when none is idle, and its destructor puts it back.
 */
#include "http/juego_reenvio.h"

#include <vector>

#include "base/cerrojo.h"

namespace bv::detalle {

namespace {

class Juegos {
 public:
  static Juegos& Todos() {
    static Juegos* todos = new Juegos;
    return *todos;
  }
  std::unique_ptr<Juego> Tomar() {
    {
      Llave l(juegos_mu_);
      if (!libres_.empty()) {
        std::unique_ptr<Juego> j = std::move(libres_.back());
        libres_.pop_back();
        return j;
      }
    }
    // Reached with the lock already released, so allocating a set does not hold up threads that
    // take or return one.
    return std::make_unique<Juego>();
  }
  void Devolver(std::unique_ptr<Juego> j) {
    Llave l(juegos_mu_);
    libres_.push_back(std::move(j));
  }

 private:
  Cerrojo juegos_mu_;  // guards libres_
  std::vector<std::unique_ptr<Juego>> libres_ BV_GUARDADO_POR(juegos_mu_);
};

}  // namespace

Prestado::Prestado() : j_(Juegos::Todos().Tomar()) {}
Prestado::~Prestado() { Juegos::Todos().Devolver(std::move(j_)); }

}  // namespace bv::detalle
