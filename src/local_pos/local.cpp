// The start and stop of the local POS: the package brought into use, the application copied
// when the package changed, the database and the application's user, the deploy of an
// updated installation, the PHP workers, and then the front door and the periodic tasks.
#include "local_pos/local.h"

#include <fmt/format.h>

#include <thread>

#include "base/diario.h"
#include "base/rutas.h"
#include "base/sistema.h"
#include "local_pos/arranque.h"
#include "local_pos/mariadb.h"
#include "local_pos/php.h"
#include "local_pos/plan_pool.h"
#include "local_pos/pool.h"
#include "local_pos/red.h"
#include "local_pos/tareas.h"
#include "package/copiar.h"
#include "package/preparar.h"
#include "print_agent/bucle.h"

namespace bv {

// ajustes_ is declared before aplicacion_ and so is ready when its initial settings are passed on.
Local::Local(std::string raiz, std::unique_ptr<Ajustes> ajustes, Bucle& b, Reloj& reloj,
             DependenciasLocal d)
    : ajustes_(std::move(ajustes)),
      piezas_(reloj),
      aplicacion_(std::move(raiz), ajustes_->inicial()),
      b_(b),
      reloj_(reloj),
      d_(std::move(d)) {}

Resultado<std::unique_ptr<Local>> NuevoLocal(const std::string& raiz, Bucle& b, Reloj& reloj,
                                             DependenciasLocal d) {
  auto ajustes = NuevosAjustes(raiz, reloj);
  if (!ajustes) return ajustes.error();
  // Plain new, because the constructor is private: this function is a friend, but make_unique is
  // not.
  return std::unique_ptr<Local>(new Local(raiz, std::move(*ajustes), b, reloj, std::move(d)));
}

std::string Local::URL() const { return "http://localhost:" + std::to_string(PuertoWeb()); }

std::vector<std::string> Local::DireccionesRed() const {
  return direccionesParaTablets(direccionesDeInterfaces(), PuertoWeb());
}

std::vector<ArchivoInforme> Local::ArchivosInforme() const {
  using Trato = ArchivoInforme::Trato;
  // Named one by one: whatever is added to these files later stays out of the report until
  // someone decides it is no secret.
  return {
      {"local.json",
       ajustes_->ruta(),
       Trato::ObjetoJson,
       {"version", "puerto_web", "puerto_bd", "copia_fecha"}},
      {"config.php",
       unirRuta(aplicacion_.app(), "config.php"),
       Trato::DefinesPhp,
       {"FS_COOKIES_EXPIRE", "FS_ROUTE", "FS_DB_TYPE", "FS_DB_HOST", "FS_DB_PORT", "FS_DB_NAME",
        "FS_DB_USER", "FS_DB_FOREIGN_KEYS", "FS_DB_TYPE_CHECK", "FS_MYSQL_CHARSET",
        "FS_MYSQL_COLLATE", "FS_LANG", "FS_TIMEZONE", "FS_DEBUG", "FS_INITIAL_USER",
        "FS_INITIAL_CODPAIS"}},
      {"mariadb-error.log",
       unirRuta(unirRuta(unirRuta(aplicacion_.raiz(), "datos"), "mariadb"), "error.log"),
       Trato::Cola,
       {}},
  };
}

Hecho Local::PermitirTablets() {
  // Calling an empty std::function would throw, so a missing opener becomes an ordinary error.
  if (!d_.cortafuegos) return Error("no se puede abrir el cortafuegos desde aquí");
  return d_.cortafuegos(PuertoWeb());
}

namespace {

Error parado() {
  static const Error e = Error::Centinela("el programa se está cerrando");
  return e;
}

}  // namespace

Php* Local::php() {
  Llave l(arranque_mu_);
  return php_.get();
}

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
  piezas.Pieza(kPiezaPrograma, kPreparando, EstadoPieza::Trabajando);
  OpcionesPaquete op;
  op.avance = [&piezas](const std::string& texto, bool anotar) {
    if (anotar) {
      piezas.Pieza(kPiezaPrograma, texto, EstadoPieza::Trabajando);
    } else {
      piezas.PiezaSinAnotar(kPiezaPrograma, texto, EstadoPieza::Trabajando);
    }
  };
  op.reloj = &reloj_;
  op.programa = opciones.programa;
  op.base = opciones.base;
  auto paquete = PrepararPaquete(app.raiz(), op);
  if (!paquete) return envolver("paquete", paquete.error());
  const Php* php = nullptr;
  {
    // Kept even when `Parar` came meanwhile: it starts nothing.
    Llave l(arranque_mu_);
    php_ = std::make_unique<Php>(paquete->carpeta, app);
    php = php_.get();
  }
  const std::string version = paquete->version;
  const bool nueva = version != ajustes_->Cfg().Version;

  if (nueva) {
    piezas.Pieza(kPiezaPrograma, "Copiando el TPV…", EstadoPieza::Trabajando);
    if (auto r = copiarApp(unirRuta(php->prog(), "app"), app.app()); !r)
      return envolver("copiar el TPV", r.error());
  }
  piezas.Pieza(kPiezaPrograma, "Versión del TPV " + version, EstadoPieza::Listo);
  // Before anything of the application's runs: its settings name the database's port.
  if (auto r = app.SeguirPuertoBD(); !r) {
    return envolver("config.php", r.error());
  } else if (*r) {
    Registrar("config.php apunta ahora al puerto {} de la base de datos", inicial.PuertoBD);
  }
  piezas.Pieza(kPiezaBaseDeDatos, "Arrancando…", EstadoPieza::Trabajando);

  Maria* m = nullptr;
  {
    auto nuevaMaria = std::make_unique<Maria>(
        unirRuta(php->prog(), "mariadb"), unirRuta(unirRuta(app.raiz(), "datos"), "mariadb"),
        inicial.PuertoBD, inicial.ClaveRoot, reloj_, TiemposMaria{},
        // A server that ends while the POS runs is started
        // again; the piece line tells it.
        [&piezas](const std::string& texto, EstadoPieza estado) {
          piezas.Pieza(kPiezaBaseDeDatos, texto, estado);
        });
    m = nuevaMaria.get();
    if (auto r = guardarMaria(std::move(nuevaMaria)); !r)
      return envolver("base de datos", r.error());
  }
  if (auto r = m->Iniciar(); !r) return envolver("base de datos", r.error());
  if (auto r = m->SQL(sentenciasDeLaBase(inicial.ClaveBD)); !r)
    return envolver("base de datos", r.error());
  piezas.Pieza(kPiezaBaseDeDatos, "En marcha", EstadoPieza::Listo);

  if (nueva && app.Instalado()) {
    piezas.Pieza(kPiezaPrograma, "Actualizando el TPV…", EstadoPieza::Trabajando);
    const Php::SalidaScript s = php->Script("local/fs-deploy.php", "");
    if (!s.resultado) {
      return Error(fmt::format("actualizar el TPV: {} {}", s.resultado.error().Mensaje(), s.texto),
                   s.resultado.error());
    }
  }
  ajustes_->CambiarCfg([&](LocalCfg& c) { c.Version = version; });
  (void)ajustes_->Guardar();
  piezas.Pieza(kPiezaPrograma, "Versión del TPV " + version, EstadoPieza::Listo);

  const unsigned procesadores =
      opciones.procesadores != 0 ? opciones.procesadores : std::thread::hardware_concurrency();
  const int n = trabajadoresPara(procesadores);
  OpcionesPool opcionesPool;
  opcionesPool.afluencia = &afluencia_;
  // php-cgi's children share their parent's memory, where each built-in server has its own.
  const std::string cgi = php->cgi();
  opcionesPool.fastcgi = !cgi.empty();
  opcionesPool.maximo = opciones.maxTrabajadores != 0
                            ? opciones.maxTrabajadores
                            : maximoTrabajadores(n, procesadores, memoriaFisicaMB());
  if (opciones.ajustarPool) opciones.ajustarPool(opcionesPool);
  Pool* pool = nullptr;
  {
    auto nuevo = std::make_unique<Pool>(n, opcionesPool.fastcgi ? cgi : php->programa(), php->ini(),
                                        app.app(), app.Entorno(), std::move(opcionesPool));
    pool = nuevo.get();
    if (auto r = guardarPool(std::move(nuevo)); !r) return r;
  }
  pool->Iniciar();
  piezas.Pieza(kPiezaTPV, fmt::format("En marcha ({} procesos)", n), EstadoPieza::Trabajando);

  {
    // Both threads are started under the lock `Parar` takes, so it either sees them or
    // keeps them from starting.
    Llave l(arranque_mu_);
    if (parado_) return parado();
    Vinculo v{
        *ajustes_, app, *php, m, [&piezas] { return piezas.NombreRed(); }, opciones.puertoEstado};
    // A sale through the front door may have queued its ticket: the print loop asks the
    // local queue at once rather than at the end of its idle wait.
    puerta_ = std::make_unique<PuertaDelTpv>(
        piezas, std::move(v), *pool, d_.bienvenida, opciones.interfacesNombre,
        [this] { b_.Despertar(); }, &visitas_);
    PuertaDelTpv* puerta = puerta_.get();
    hiloPuerta_ = std::thread([puerta] { puerta->Servir(); });
    hiloTareas_ = std::thread([this, puerta, php] { tareas(puerta, *php); });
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
    piezas_.PonerError(r.error().Mensaje());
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
  if (primera)
    Registrar("Parando el TPV: el nombre en la red, los procesos de PHP y la base de datos");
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

void Local::tareas(PuertaDelTpv* puerta, const Php& php) {
  DependenciasTareas d;
  d.instalado = [this] { return aplicacion_.Instalado(); };
  d.instalando = [puerta] { return puerta->Instalando(); };
  d.copia = [this, &php]() -> Hecho {
    if (!d_.copia) return Error("la copia en la nube no está disponible en este programa");
    return d_.copia(PartesCopia{*ajustes_, piezas_, aplicacion_, php, maria(), &afluencia_}, false);
  };
  d.script = [&php](const std::string& script) {
    Php::SalidaScript s = php.Script(script, "");
    return SalidaTarea{std::move(s.texto), std::move(s.resultado)};
  };
  d.conectar = [this](const std::string& url, const std::string& token) {
    b_.Conectar(Config{url, token});
  };
  d.pieza = [this](const std::string& nombre, const std::string& texto, EstadoPieza estado) {
    piezas_.Pieza(nombre, texto, estado);
  };
  d.puertoWeb = PuertoWeb();
  d.reloj = &reloj_;
  Tareas t(std::move(d));
  for (;;) {
    t.Ciclo();
    const auto hasta = std::chrono::steady_clock::now() + kPeriodoTareas;
    Llave l(tareas_mu_);
    while (!finTareas_ && l.EsperarHasta(tareas_cv_, hasta)) {
    }
    if (finTareas_) return;
  }
}

}  // namespace bv
