// Locks the compiler checks. `Cerrojo` is a mutex that clang's thread-safety analysis
// (-Wthread-safety: the sanitizer build, made with clang, compiles every unit with it) knows
// about: a field marked BV_GUARDADO_POR(m) may only be touched with m held, a function marked
// BV_REQUIERE(m) only called with it held. `Llave` holds one for its scope and waits on
// condition variables with it. With other compilers the marks vanish and both are a plain
// std::mutex and std::unique_lock. Any thread; a `Llave` belongs to the thread that made it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define BV_SEGURIDAD_HILOS(x) __attribute__((x))
#else
#define BV_SEGURIDAD_HILOS(x)
#endif

#define BV_CAPACIDAD(x) BV_SEGURIDAD_HILOS(capability(x))
#define BV_CON_ALCANCE BV_SEGURIDAD_HILOS(scoped_lockable)
#define BV_GUARDADO_POR(x) BV_SEGURIDAD_HILOS(guarded_by(x))
#define BV_APUNTADO_POR(x) BV_SEGURIDAD_HILOS(pt_guarded_by(x))
#define BV_REQUIERE(...) BV_SEGURIDAD_HILOS(requires_capability(__VA_ARGS__))
#define BV_EXCLUYE(...) BV_SEGURIDAD_HILOS(locks_excluded(__VA_ARGS__))
#define BV_TOMA(...) BV_SEGURIDAD_HILOS(acquire_capability(__VA_ARGS__))
#define BV_SUELTA(...) BV_SEGURIDAD_HILOS(release_capability(__VA_ARGS__))
#define BV_INTENTA(...) BV_SEGURIDAD_HILOS(try_acquire_capability(__VA_ARGS__))

namespace bv {

class BV_CAPACIDAD("mutex") Cerrojo {
 public:
  void lock() BV_TOMA() { m_.lock(); }
  void unlock() BV_SUELTA() { m_.unlock(); }
  bool try_lock() BV_INTENTA(true) { return m_.try_lock(); }

 private:
  friend class Llave;
  std::mutex m_;
};

// Takes over a lock already held (a `try_lock` that succeeded) and lets it go at the end of
// its scope, whatever way the scope ends.
class BV_CON_ALCANCE LlaveTomada {
 public:
  explicit LlaveTomada(Cerrojo& c) BV_REQUIERE(c) : c_(c) {}
  ~LlaveTomada() BV_SUELTA() { c_.unlock(); }
  LlaveTomada(const LlaveTomada&) = delete;
  LlaveTomada& operator=(const LlaveTomada&) = delete;

 private:
  Cerrojo& c_;
};

class BV_CON_ALCANCE Llave {
 public:
  explicit Llave(Cerrojo& c) BV_TOMA(c) : l_(c.m_) {}
  ~Llave() BV_SUELTA() {}
  Llave(const Llave&) = delete;
  Llave& operator=(const Llave&) = delete;

  // Lets the lock go for a while (an exchange that must not hold it) and takes it again.
  void Soltar() BV_SUELTA() { l_.unlock(); }
  void Tomar() BV_TOMA() { l_.lock(); }

  // One wait on cv, the lock let go meanwhile and held again on return (also on a
  // spurious wake-up: callers loop on their own condition, which the analysis then sees
  // read under the lock).
  void Esperar(std::condition_variable& cv) { cv.wait(l_); }
  // The same, until at most t; false once t has passed.
  template <class Reloj, class Dur>
  bool EsperarHasta(std::condition_variable& cv, std::chrono::time_point<Reloj, Dur> t) {
    return cv.wait_until(l_, t) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> l_;
};

}  // namespace bv
