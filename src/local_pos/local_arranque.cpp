// The start and stop of the local POS: the package brought into use, the application copied
// when the package changed, the database and the application's user, the deploy of an
// updated installation, the PHP workers, and then the front door and the periodic tasks.
#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "base/diario.h"
#include "base/rutas.h"
#include "local_pos/local.h"
#include "local_pos/local_arranque.h"
#include "local_pos/local_mariadb.h"
#include "local_pos/local_php.h"
#include "package/copiar.h"
#include "package/preparar.h"

namespace bv {

int trabajadoresPara(unsigned procesadores) {
  return static_cast<int>(std::clamp(procesadores, 2u, 6u));
}

std::string sentenciasDeLaBase(const std::string& claveBD) {
  return "CREATE DATABASE IF NOT EXISTS fs_local CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci; "
         "CREATE USER IF NOT EXISTS 'fs'@'127.0.0.1' IDENTIFIED BY '" +
         claveBD + "'; GRANT ALL ON fs_local.* TO 'fs'@'127.0.0.1';";
}

namespace {

Error parado() {
  static const Error e = Error::Centinela("el programa se está cerrando");
  return e;
}

}  // namespace

Maria* Local::maria() {
  std::lock_guard l(arranque_mu_);
  return maria_.get();
}

void Local::ponerMaria(std::unique_ptr<Maria> m) {
  std::lock_guard l(arranque_mu_);
  maria_ = std::move(m);
}

Hecho Local::guardarMaria(std::unique_ptr<Maria> m) {
  std::lock_guard l(arranque_mu_);
  if (parado_) return parado();
  maria_ = std::move(m);
  return {};
}

Hecho Local::guardarPool(std::unique_ptr<Pool> p) {
  std::lock_guard l(arranque_mu_);
  if (parado_) return parado();
  pool_ = std::move(p);
  return {};
}

Hecho Local::iniciar() {
  pieza(kPiezaPrograma, kPreparando);
  OpcionesPaquete op;
  op.avance = [this](const std::string& texto, bool anotar) {
    if (anotar) {
      pieza(kPiezaPrograma, texto);
    } else {
      piezaSinAnotar(kPiezaPrograma, texto);
    }
  };
  op.reloj = &reloj_;
  op.programa = opcionesArranque_.programa;
  op.base = opcionesArranque_.base;
  auto paquete = PrepararPaquete(raiz_, op);
  if (!paquete) return envolver("paquete", paquete.error());
  prog_ = paquete->carpeta;
  const std::string version = paquete->version;
  const bool nueva = version != Cfg().Version;

  if (nueva) {
    pieza(kPiezaPrograma, "Copiando el TPV…");
    if (auto r = copiarApp(unirRuta(prog_, "app"), app()); !r) return envolver("copiar el TPV", r.error());
  }
  pieza(kPiezaPrograma, "Versión " + version);
  pieza(kPiezaBaseDeDatos, "Arrancando…");

  Maria* m = nullptr;
  {
    auto nuevaMaria = std::make_unique<Maria>(unirRuta(prog_, "mariadb"),
                                              unirRuta(unirRuta(raiz_, "datos"), "mariadb"),
                                              cfgInicial_.PuertoBD, cfgInicial_.ClaveRoot, reloj_);
    m = nuevaMaria.get();
    // A server that ends while the POS runs is started again; the piece line tells it.
    m->Avisar = [this](const std::string& texto) { pieza(kPiezaBaseDeDatos, texto); };
    if (auto r = guardarMaria(std::move(nuevaMaria)); !r) return envolver("base de datos", r.error());
  }
  if (auto r = m->Iniciar(); !r) return envolver("base de datos", r.error());
  if (auto r = m->SQL(sentenciasDeLaBase(cfgInicial_.ClaveBD)); !r) return envolver("base de datos", r.error());
  pieza(kPiezaBaseDeDatos, "En marcha");

  if (nueva && instalado()) {
    pieza(kPiezaPrograma, "Actualizando el TPV…");
    const SalidaScript s = phpScript("local/fs-deploy.php", "");
    if (!s.resultado) {
      return Error(fmt::format("actualizar el TPV: {} {}", s.resultado.error().Mensaje(), s.texto),
                   s.resultado.error());
    }
  }
  CambiarCfg([&](LocalCfg& c) { c.Version = version; });
  (void)guardar();
  pieza(kPiezaPrograma, "Versión " + version);

  const unsigned procesadores = opcionesArranque_.procesadores != 0 ? opcionesArranque_.procesadores
                                                                    : std::thread::hardware_concurrency();
  const int n = trabajadoresPara(procesadores);
  OpcionesPool opciones;
  if (opcionesArranque_.ajustarPool) opcionesArranque_.ajustarPool(opciones);
  Pool* pool = nullptr;
  {
    auto nuevo = std::make_unique<Pool>(n, php(), phpIni(), app(), entorno(), std::move(opciones));
    pool = nuevo.get();
    if (auto r = guardarPool(std::move(nuevo)); !r) return r;
  }
  pool->Iniciar();
  pieza(kPiezaTPV, fmt::format("En marcha ({} procesos)", n));

  {
    // Both threads are started under the lock `Parar` takes, so it either sees them or
    // keeps them from starting.
    std::lock_guard l(arranque_mu_);
    if (parado_) return parado();
    puerta_ = std::make_unique<PuertaDelTpv>(*this, *pool, bienvenida_);
    hiloPuerta_ = std::thread([this] { puerta_->servir(); });
    hiloTareas_ = std::thread([this] { tareas(); });
  }
  return {};
}

void Local::Iniciar() {
  if (auto r = iniciar(); !r) {
    // A start cut short by the stop is no failure to show: the program is ending.
    {
      std::lock_guard l(arranque_mu_);
      if (parado_) return;
    }
    ponerError(r.error().Mensaje());
    Registrar("Brevanto Local no ha podido arrancar: {}", r.error().Mensaje());
  }
}

void Local::Parar() {
  Maria* m;
  Pool* p;
  {
    std::lock_guard l(arranque_mu_);
    parado_ = true;
    m = maria_.get();
    p = pool_.get();
  }
  // Both live as long as the supervisor: nothing ever removes them once stored.
  if (p != nullptr) p->Parar();
  if (m != nullptr) m->Parar();
}

Local::~Local() {
  {
    std::lock_guard l(tareas_mu_);
    finTareas_ = true;
  }
  tareas_cv_.notify_all();
  PuertaDelTpv* puerta;
  {
    std::lock_guard l(arranque_mu_);
    parado_ = true;
    puerta = puerta_.get();
  }
  if (puerta != nullptr) puerta->Parar();
  if (hiloPuerta_.joinable()) hiloPuerta_.join();
  if (hiloTareas_.joinable()) hiloTareas_.join();
  // The front door goes before the pool it forwards to; the pool's watchers stop before
  // the database goes.
  puerta_.reset();
  pool_.reset();
  maria_.reset();
}

}  // namespace bv
