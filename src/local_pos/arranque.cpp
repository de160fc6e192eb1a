// The start and stop of the local POS: the package brought into use, the application copied
// when the package changed, the database and the application's user, the deploy of an
// updated installation, the PHP workers, and then the front door and the periodic tasks.
#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "base/diario.h"
#include "base/sistema.h"
#include "base/rutas.h"
#include "local_pos/arranque.h"
#include "local_pos/local.h"
#include "local_pos/mariadb.h"
#include "local_pos/plan_pool.h"
#include "local_pos/pool.h"
#include "package/copiar.h"
#include "package/preparar.h"
#include "print_agent/bucle.h"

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
  Llave l(arranque_mu_);
  return maria_.get();
}

Hecho Local::guardarMaria(std::unique_ptr<Maria> m) {
  Llave l(arranque_mu_);
  if (parado_) return parado();
  maria_ = std::move(m);
  return {};
}

Hecho Local::guardarPool(std::unique_ptr<Pool> p) {
  Llave l(arranque_mu_);
  if (parado_) return parado();
  pool_ = std::move(p);
  return {};
}

Hecho Local::iniciar() {
  Piezas& piezas = piezas_;
  Aplicacion& app = aplicacion_;
  const LocalCfg& inicial = ajustes_->inicial();
  const OpcionesArranque& opciones = d_.arranque;
  piezas.pieza(kPiezaPrograma, kPreparando, EstadoPieza::Trabajando);
  OpcionesPaquete op;
  op.avance = [&piezas](const std::string& texto, bool anotar) {
    if (anotar) {
      piezas.pieza(kPiezaPrograma, texto, EstadoPieza::Trabajando);
    } else {
      piezas.piezaSinAnotar(kPiezaPrograma, texto, EstadoPieza::Trabajando);
    }
  };
  op.reloj = &reloj_;
  op.programa = opciones.programa;
  op.base = opciones.base;
  auto paquete = PrepararPaquete(app.raiz(), op);
  if (!paquete) return envolver("paquete", paquete.error());
  app.ponerProg(paquete->carpeta);
  const std::string version = paquete->version;
  const bool nueva = version != ajustes_->Cfg().Version;

  if (nueva) {
    piezas.pieza(kPiezaPrograma, "Copiando el TPV…", EstadoPieza::Trabajando);
    if (auto r = copiarApp(unirRuta(app.prog(), "app"), app.app()); !r) return envolver("copiar el TPV", r.error());
  }
  piezas.pieza(kPiezaPrograma, "Versión del TPV " + version, EstadoPieza::Listo);
  // Before anything of the application's runs: its settings name the database's port.
  if (auto r = app.SeguirPuertoBD(); !r) {
    return envolver("config.php", r.error());
  } else if (*r) {
    Registrar("config.php apunta ahora al puerto {} de la base de datos", inicial.PuertoBD);
  }
  piezas.pieza(kPiezaBaseDeDatos, "Arrancando…", EstadoPieza::Trabajando);

  Maria* m = nullptr;
  {
    auto nuevaMaria = std::make_unique<Maria>(unirRuta(app.prog(), "mariadb"),
                                              unirRuta(unirRuta(app.raiz(), "datos"), "mariadb"),
                                              inicial.PuertoBD, inicial.ClaveRoot, reloj_, TiemposMaria{},
                                              // A server that ends while the POS runs is started
                                              // again; the piece line tells it.
                                              [&piezas](const std::string& texto, EstadoPieza estado) {
                                                piezas.pieza(kPiezaBaseDeDatos, texto, estado);
                                              });
    m = nuevaMaria.get();
    if (auto r = guardarMaria(std::move(nuevaMaria)); !r) return envolver("base de datos", r.error());
  }
  if (auto r = m->Iniciar(); !r) return envolver("base de datos", r.error());
  if (auto r = m->SQL(sentenciasDeLaBase(inicial.ClaveBD)); !r) return envolver("base de datos", r.error());
  piezas.pieza(kPiezaBaseDeDatos, "En marcha", EstadoPieza::Listo);

  if (nueva && app.instalado()) {
    piezas.pieza(kPiezaPrograma, "Actualizando el TPV…", EstadoPieza::Trabajando);
    const Aplicacion::SalidaScript s = app.phpScript("local/fs-deploy.php", "");
    if (!s.resultado) {
      return Error(fmt::format("actualizar el TPV: {} {}", s.resultado.error().Mensaje(), s.texto),
                   s.resultado.error());
    }
  }
  ajustes_->CambiarCfg([&](LocalCfg& c) { c.Version = version; });
  (void)ajustes_->guardar();
  piezas.pieza(kPiezaPrograma, "Versión del TPV " + version, EstadoPieza::Listo);

  const unsigned procesadores =
      opciones.procesadores != 0 ? opciones.procesadores : std::thread::hardware_concurrency();
  const int n = trabajadoresPara(procesadores);
  OpcionesPool opcionesPool;
  opcionesPool.afluencia = &afluencia_;
  opcionesPool.maximo = opciones.maxTrabajadores != 0 ? opciones.maxTrabajadores
                                                      : maximoTrabajadores(n, procesadores, memoriaFisicaMB());
  if (opciones.ajustarPool) opciones.ajustarPool(opcionesPool);
  Pool* pool = nullptr;
  {
    auto nuevo = std::make_unique<Pool>(n, app.php(), app.phpIni(), app.app(), app.entorno(),
                                        std::move(opcionesPool));
    pool = nuevo.get();
    if (auto r = guardarPool(std::move(nuevo)); !r) return r;
  }
  pool->Iniciar();
  piezas.pieza(kPiezaTPV, fmt::format("En marcha ({} procesos)", n), EstadoPieza::Trabajando);

  {
    // Both threads are started under the lock `Parar` takes, so it either sees them or
    // keeps them from starting.
    Llave l(arranque_mu_);
    if (parado_) return parado();
    Vinculo v{*ajustes_, app, m, [&piezas] { return piezas.NombreRed(); }, opciones.puertoEstado};
    // A sale through the front door may have queued its ticket: the print loop asks the
    // local queue at once rather than at the end of its idle wait.
    puerta_ = std::make_unique<PuertaDelTpv>(piezas, std::move(v), *pool, d_.bienvenida,
                                             opciones.interfacesNombre, [this] { b_.Despertar(); }, &visitas_);
    PuertaDelTpv* puerta = puerta_.get();
    hiloPuerta_ = std::thread([puerta] { puerta->Servir(); });
    hiloTareas_ = std::thread([this, puerta] { tareas(puerta); });
  }
  return {};
}

void Local::Iniciar() {
  if (auto r = iniciar(); !r) {
    // A start cut short by the stop is no failure to show: the program is ending.
    {
      Llave l(arranque_mu_);
      if (parado_) return;
    }
    piezas_.ponerError(r.error().Mensaje());
    Registrar("Brevanto Local no ha podido arrancar: {}", r.error().Mensaje());
  }
}

void Local::Parar() {
  Maria* m;
  Pool* p;
  PuertaDelTpv* puerta;
  bool primera;
  {
    Llave l(arranque_mu_);
    primera = !parado_;
    parado_ = true;
    m = maria_.get();
    p = pool_.get();
    puerta = puerta_.get();
  }
  if (primera) Registrar("Parando el TPV: el nombre en la red, los procesos de PHP y la base de datos");
  // All three live as long as the supervisor: nothing ever removes them once stored. The
  // name goes first, so that the tablets stop asking for it before the workers go.
  if (puerta != nullptr) puerta->PararNombre();
  if (p != nullptr) {
    p->Parar();
    if (primera) Registrar("PHP: procesos parados");
  }
  if (m != nullptr) m->Parar();
  if (primera) Registrar("TPV parado");
}

Local::~Local() {
  {
    Llave l(tareas_mu_);
    finTareas_ = true;
  }
  tareas_cv_.notify_all();
  PuertaDelTpv* puerta;
  {
    Llave l(arranque_mu_);
    parado_ = true;
    puerta = puerta_.get();
  }
  if (puerta != nullptr) puerta->Parar();
  if (hiloPuerta_.joinable()) hiloPuerta_.join();
  if (hiloTareas_.joinable()) hiloTareas_.join();
  // Taken out under the lock and ended outside it: their destructors take locks of their
  // own. The front door goes before the pool it forwards to; the pool's watchers stop
  // before the database goes.
  std::unique_ptr<PuertaDelTpv> puertaFin;
  std::unique_ptr<Pool> poolFin;
  std::unique_ptr<Maria> mariaFin;
  {
    Llave l(arranque_mu_);
    puertaFin = std::move(puerta_);
    poolFin = std::move(pool_);
    mariaFin = std::move(maria_);
  }
  puertaFin.reset();
  poolFin.reset();
  mariaFin.reset();
}

}  // namespace bv
