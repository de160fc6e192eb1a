#include "local_pos/pool.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/diario.h"
#include "base/rutas.h"
#include "http/proxy_fastcgi.h"
#include "http/proxy_inverso.h"
#include "local_pos/plan_pool.h"
#include "local_pos/red.h"

namespace bv {

namespace {

constexpr int kPrimerPuerto = 19100;
constexpr int kSeparacion = 7;

// The first free port from `desde`, skipping those already given to other workers: ports
// are only tested, not held, until each worker starts, so two scans could meet otherwise.
int puertoSinRepetir(const std::function<int(int)>& libre, int desde,
                     const std::vector<int>& dados) {
  int p = libre(desde);
  while (p != 0 && std::find(dados.begin(), dados.end(), p) != dados.end()) p = libre(p + 1);
  return p;
}

}  // namespace

Pool::Pool(int n, std::string php, std::string ini, std::string app,
           std::vector<std::string> entorno, OpcionesPool opciones)
    : php_(std::move(php)),
      ini_(std::move(ini)),
      app_(std::move(app)),
      entorno_(std::move(entorno)),
      opciones_(std::move(opciones)),
      aplicacion_(opciones_.fastcgi ? std::make_shared<const AplicacionFastcgi>(AplicacionFastcgi{
                                          app_, "/local/router.php", nullptr, "/index.php"})
                                    : nullptr),
      base_(std::max(n, 0)),
      elastico_(opciones_.maximo > base_),
      libres_(static_cast<std::size_t>(std::max(n, 0)), opciones_.esperaParaCrecer / 4) {
  const std::function<int(int)> libre = opciones_.puertoLibre ? opciones_.puertoLibre : puertoLibre;
  std::vector<int> dados;
  const int todos = std::max(base_, opciones_.maximo);
  for (int i = 0; i < todos; ++i) {
    auto t = std::make_unique<Trabajador>();
    t->indice = static_cast<std::size_t>(i);
    t->proceso = t->indice;
    t->extra = i >= base_;
    if (!t->extra && opciones_.fastcgi && i > 0) {
      t->proceso = 0;
      t->puerto = trabajadores_[0]->puerto.load();
    } else if (!t->extra) {
      t->puerto = puertoSinRepetir(libre, kPrimerPuerto + kSeparacion * i, dados);
      dados.push_back(t->puerto);
    }
    trabajadores_.push_back(std::move(t));
  }
}

Pool::~Pool() {
  Parar();
  gestor_ = {};  // joined first: it starts watchers
  for (auto& t : trabajadores_) t->vigilante = {};
}

std::vector<int> Pool::Puertos() const {
  std::vector<int> p;
  for (const auto& t : trabajadores_) {
    if (!t->extra) {
      p.push_back(t->puerto);
      continue;
    }
    Llave b(t->trabajador_mu_);
    if (t->querido) p.push_back(t->puerto);
  }
  return p;
}

int Pool::EnMarcha() const { return static_cast<int>(Puertos().size()); }

bool Pool::Parando() { return parar_.load(); }

void Pool::registrar(const std::string& linea) const {
  if (opciones_.registrar) {
    opciones_.registrar(linea);
  } else {
    Registrar(linea);
  }
}

void Pool::Iniciar() {
  for (auto& t : trabajadores_) {
    if (t->extra || t->proceso != t->indice) continue;
    Trabajador* w = t.get();
    w->vigilante = std::jthread([this, w] { Vigilar(*w); });
  }
  if (elastico_) gestor_ = std::jthread([this] { gestionar(); });
  for (const auto& t : trabajadores_) {
    if (t->extra) continue;
    for (int i = 0; i < opciones_.intentos && !Parando(); ++i) {
      if (puertoResponde(t->puerto, opciones_.tiempoConexion)) break;
      esperarParada(opciones_.pausaIntento);
    }
  }
}

bool Pool::sigueQuerido(Trabajador& t) {
  if (!t.extra) return true;
  Llave b(t.trabajador_mu_);
  return t.querido;
}

bool Pool::esperarPuerto(Trabajador& t, Proceso& p) {
  for (int i = 0; i < opciones_.intentos && !Parando() && !p.Terminando(); ++i) {
    if (puertoResponde(t.puerto, opciones_.tiempoConexion)) return true;
    esperarParada(opciones_.pausaIntento);
  }
  return false;
}

void Pool::Vigilar(Trabajador& t) {
  // An extra worker joins the idle ones once, when its first run answers.
  bool servido = !t.extra;
  const Orden orden = ordenDe(t);
  for (;;) {
    Hecho resultado;
    std::shared_ptr<Proceso> proceso;
    {
      // Checked under the worker's lock that `Parar` and `retirar` take: a run started after
      // they passed this worker would never be killed.
      Llave b(t.trabajador_mu_);
      if (Parando() || (t.extra && !t.querido)) return;
      auto lanzado = Proceso::Lanzar(orden);
      if (lanzado) {
        proceso = std::move(*lanzado);
        t.cmd = proceso;
      } else {
        resultado = lanzado.error();
      }
    }
    if (proceso && !servido) {
      if (esperarPuerto(t, *proceso)) {
        servido = true;
        arrancando_ = false;
        libres_.Devolver(t.indice);
        registrar(fmt::format("PHP: un proceso más en el puerto {} para las peticiones que esperan",
                              t.puerto.load()));
        avisarGestor();
      } else {
        // A start that never answers is given up rather than retried for ever: the manager
        // may try again while requests still wait.
        proceso->Matar();
      }
    }
    if (proceso) {
      resultado = proceso->Esperar();
      Llave b(t.trabajador_mu_);
      t.cmd = nullptr;
    }
    proceso.reset();
    if (Parando()) return;
    if (t.extra && (!servido || libres_.QuitarSiOcioso(t.indice))) {
      // Not serving yet, or idle when it ended: no longer needed, so not started again.
      {
        Llave b(t.trabajador_mu_);
        t.querido = false;
      }
      if (!servido) arrancando_ = false;
      registrar(fmt::format("PHP en el puerto {} se ha parado ({}): no hace falta ahora",
                            t.puerto.load(),
                            resultado ? std::string("<nil>") : resultado.error().Mensaje()));
      avisarGestor();
      return;
    }
    if (!sigueQuerido(t)) return;
    registrar(fmt::format("PHP en el puerto {} se ha parado ({}): se vuelve a lanzar",
                          t.puerto.load(),
                          resultado ? std::string("<nil>") : resultado.error().Mensaje()));
    if (esperarParada(opciones_.pausa)) return;
  }
}

Orden Pool::ordenDe(const Trabajador& t) const {
  Orden orden;
  orden.programa = php_;
  const std::string direccion = fmt::format("127.0.0.1:{}", t.puerto.load());
  orden.entorno = entorno_;
  if (opciones_.fastcgi) {
    // php-cgi runs a script in the script's own folder whatever it is told (in FastCGI mode
    // it ignores -C): the router goes back to the application's folder itself.
    orden.args = {"-c", ini_, "-b", direccion};
    // The base workers are one php-cgi's children; an extra one serves by itself. None
    // leaves after a count of requests: the pool replaces what ends.
    const int hijos = t.extra ? 0 : base_;
    orden.entorno->push_back(fmt::format("PHP_FCGI_CHILDREN={}", hijos));
    orden.entorno->push_back("PHP_FCGI_MAX_REQUESTS=0");
  } else {
    // -q: without the line the built-in server writes for every request, which nobody reads.
    orden.args = {"-c", ini_, "-q", "-S", direccion, textoRuta(ruta("local") / "router.php")};
  }
  orden.carpeta = app_;
  orden.salida = Salida::Nula;
  // A parent that ends must not leave its children serving the port unwatched.
  orden.arrastrarArbol = true;
  ocultar(orden);
  return orden;
}

void Pool::avisarGestor() {
  {
    Llave b(gestor_mu_);
    avisado_ = true;
  }
  gestor_cv_.notify_one();
}

void Pool::gestionar() {
  while (!Parando()) {
    // Set before the look: a worker given back after it tells the manager, unless the plan
    // below shows a look due before that worker could have been idle long enough.
    avisarAlDevolver_ = true;
    const Monotono ahora = std::chrono::steady_clock::now();
    VistaPool v;
    v.maximo = opciones_.maximo;
    v.arrancando = arrancando_.load();
    v.colaDesde = libres_.ColaDesde();
    v.enMarcha = EnMarcha();
    for (const auto& [i, desde] : libres_.OciososDesde()) {
      if (trabajadores_[i]->extra) v.extrasOciosos.emplace_back(i, desde);
    }
    const PlanPool plan = planPool(v, ahora, opciones_.esperaParaCrecer, opciones_.vidaOciosa);
    if (plan.revisar && *plan.revisar <= ahora + opciones_.vidaOciosa) avisarAlDevolver_ = false;
    // Looked at again at once after a change; a start that could not be made (no free port)
    // waits for the next request that has to wait, never spins.
    const bool crecio = plan.crecer && crecer();
    for (const std::size_t i : plan.parar) retirar(*trabajadores_[i]);
    if (crecio || !plan.parar.empty()) continue;
    Llave b(gestor_mu_);
    while (!avisado_ && !Parando()) {
      if (!plan.revisar) {
        b.Esperar(gestor_cv_);
      } else if (!b.EsperarHasta(gestor_cv_, *plan.revisar)) {
        break;
      }
    }
    avisado_ = false;
  }
}

bool Pool::crecer() {
  Trabajador* libre = nullptr;
  std::vector<int> dados;
  for (auto& t : trabajadores_) {
    bool enUso = !t->extra;
    if (t->extra) {
      Llave b(t->trabajador_mu_);
      enUso = t->querido;
    }
    if (enUso) {
      dados.push_back(t->puerto);
    } else if (libre == nullptr) {
      libre = t.get();
    }
  }
  if (libre == nullptr) return false;
  // Its last watcher has seen it unwanted and is ending, or has ended.
  libre->vigilante = {};
  const std::function<int(int)> buscar =
      opciones_.puertoLibre ? opciones_.puertoLibre : puertoLibre;
  const int puerto = puertoSinRepetir(
      buscar, kPrimerPuerto + kSeparacion * static_cast<int>(libre->indice), dados);
  if (puerto == 0) return false;
  libre->puerto = puerto;
  {
    Llave b(libre->trabajador_mu_);
    if (Parando()) return false;
    libre->querido = true;
  }
  arrancando_ = true;
  libre->vigilante = std::jthread([this, libre] { Vigilar(*libre); });
  return true;
}

void Pool::retirar(Trabajador& t) {
  // Out of the idle ones first: nobody may be handed a worker being stopped.
  if (!libres_.QuitarSiOcioso(t.indice)) return;
  std::shared_ptr<Proceso> actual;
  {
    Llave b(t.trabajador_mu_);
    t.querido = false;
    actual = t.cmd;
  }
  registrar(fmt::format("PHP en el puerto {}: sin peticiones desde hace un rato, se para",
                        t.puerto.load()));
  if (actual) actual->Matar();
}

void Pool::Servir(Intercambio& x) {
  // Watching the client costs a round trip to the connection's I/O thread: only a request
  // that finds every worker busy pays it. The manager learns of the wait once it is queued.
  std::optional<std::size_t> i = libres_.TomarSiLibre();
  if (!i)
    i = libres_.Tomar(x.SeFue(), elastico_ ? [this] { avisarGestor(); } : std::function<void()>());
  if (!i) return;
  Trabajador& t = *trabajadores_[*i];
  if (opciones_.afluencia != nullptr) opciones_.afluencia->Entra();
  if (aplicacion_) {
    (void)reenviarFastcgi(x, static_cast<unsigned short>(t.puerto), kTextoReiniciando,
                          *aplicacion_);
  } else {
    (void)reenviar(x, static_cast<unsigned short>(t.puerto), kTextoReiniciando,
                   [this, &t] { return Murio(t); });
  }
  if (opciones_.afluencia != nullptr) opciones_.afluencia->Sale();
  devolver(*i);
}

void Pool::devolver(std::size_t i) {
  // A worker whose run has ended would fail the next request too: the others go first
  // until its new run has served one. Whether the watcher has seen the end is enough here
  // (asking the system, as `Murio` does, would cost every request a file read).
  bool sano;
  {
    Trabajador& p = *trabajadores_[trabajadores_[i]->proceso];
    Llave b(p.trabajador_mu_);
    sano = p.cmd != nullptr;
  }
  libres_.Devolver(i, sano);
  // An extra worker given back may be idle from now on: the manager times its idle life.
  if (trabajadores_[i]->extra && avisarAlDevolver_.exchange(false)) avisarGestor();
}

Reenvio Pool::reenvioA(std::size_t i) {
  Trabajador& t = *trabajadores_[i];
  Reenvio r;
  r.puerto = static_cast<unsigned short>(t.puerto);
  r.textoError = kTextoReiniciando;
  if (aplicacion_) {
    r.fastcgi = aplicacion_;
  } else {
    r.murio = [this, &t] { return Murio(t); };
  }
  if (opciones_.afluencia != nullptr) opciones_.afluencia->Entra();
  r.devolver = [this, i] {
    if (opciones_.afluencia != nullptr) opciones_.afluencia->Sale();
    devolver(i);
  };
  return r;
}

AnteReenvio Pool::ReenvioOTurno(const EntregaReenvio& entregar) {
  // Most requests find a worker idle: they skip making a place in the queue.
  if (const auto i = libres_.TomarSiLibre()) return reenvioA(*i);
  auto tomado = libres_.TomarOEsperar([this, entregar](std::size_t i) { entregar(reenvioA(i)); });
  if (const auto* i = std::get_if<std::size_t>(&tomado)) return reenvioA(*i);
  // The manager learns of the wait as a blocked request's wait is told.
  if (elastico_) avisarGestor();
  return TurnoReenvio{[this, turno = std::get<std::shared_ptr<Libres::Turno>>(std::move(tomado))] {
    return libres_.Abandonar(turno);
  }};
}

bool Pool::Murio(const Trabajador& t) {
  std::shared_ptr<Proceso> cmd;
  {
    Trabajador& p = *trabajadores_[t.proceso];
    Llave b(p.trabajador_mu_);
    cmd = p.cmd;
  }
  return !cmd || cmd->Terminando();
}

bool Pool::esperarParada(OpcionesPool::Duracion pausa) {
  const auto hasta = std::chrono::steady_clock::now() + pausa;
  Llave b(parar_mu_);
  while (!parar_ && b.EsperarHasta(parar_cv_, hasta)) {
  }
  return parar_;
}

void Pool::Parar() {
  {
    Llave b(parar_mu_);
    parar_ = true;
  }
  parar_cv_.notify_all();
  avisarGestor();
  for (auto& t : trabajadores_) {
    std::shared_ptr<Proceso> actual;
    {
      Llave b(t->trabajador_mu_);
      actual = t->cmd;
    }
    // Killed outside the worker's lock; a run that has already been reaped ignores it.
    if (actual) actual->Matar();
  }
}

}  // namespace bv
