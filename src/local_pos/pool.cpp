#include "local_pos/pool.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/diario.h"
#include "base/rutas.h"
#include "http/proxy_inverso.h"
#include "local_pos/red.h"

namespace bv {

namespace {

constexpr int kPrimerPuerto = 19100;
constexpr int kSeparacion = 7;

// The first free port from `desde`, skipping those already given to earlier workers: ports
// are only tested, not held, until each worker starts, so two scans could meet otherwise.
int puertoSinRepetir(const std::function<int(int)>& libre, int desde, const std::vector<int>& dados) {
  int p = libre(desde);
  while (p != 0 && std::find(dados.begin(), dados.end(), p) != dados.end()) p = libre(p + 1);
  return p;
}

}  // namespace

Pool::Pool(int n, std::string php, std::string ini, std::string app, std::vector<std::string> entorno,
           OpcionesPool opciones)
    : php_(std::move(php)),
      ini_(std::move(ini)),
      app_(std::move(app)),
      entorno_(std::move(entorno)),
      opciones_(std::move(opciones)),
      libres_(static_cast<std::size_t>(std::max(n, 0))) {
  const std::function<int(int)> libre = opciones_.puertoLibre ? opciones_.puertoLibre : puertoLibre;
  std::vector<int> dados;
  for (int i = 0; i < n; ++i) {
    auto t = std::make_unique<Trabajador>();
    t->puerto = puertoSinRepetir(libre, kPrimerPuerto + kSeparacion * i, dados);
    dados.push_back(t->puerto);
    trabajadores_.push_back(std::move(t));
  }
}

Pool::~Pool() {
  Parar();
  vigilantes_.clear();  // joins
}

std::vector<int> Pool::Puertos() const {
  std::vector<int> p;
  for (const auto& t : trabajadores_) p.push_back(t->puerto);
  return p;
}

bool Pool::Parando() { return parar_.load(); }

void Pool::Iniciar() {
  for (auto& t : trabajadores_) {
    Trabajador* w = t.get();
    vigilantes_.emplace_back([this, w] { Vigilar(*w); });
  }
  for (const auto& t : trabajadores_) {
    for (int i = 0; i < opciones_.intentos && !Parando(); ++i) {
      if (puertoResponde(t->puerto, opciones_.tiempoConexion)) break;
      esperarParada(opciones_.pausaIntento);
    }
  }
}

void Pool::Vigilar(Trabajador& t) {
  for (;;) {
    Orden orden;
    orden.programa = php_;
    orden.args = {"-c", ini_, "-S", fmt::format("127.0.0.1:{}", t.puerto), textoRuta(ruta("local") / "router.php")};
    orden.carpeta = app_;
    orden.entorno = entorno_;
    orden.salida = Salida::Nula;
    ocultar(orden);

    Hecho resultado;
    std::shared_ptr<Proceso> proceso;
    {
      // Checked under the worker's lock that `Parar` takes: a run started after `Parar`
      // passed this worker would never be killed.
      Llave b(t.trabajador_mu_);
      if (Parando()) return;
      auto lanzado = Proceso::Lanzar(orden);
      if (lanzado) {
        proceso = std::move(*lanzado);
        t.cmd = proceso;
      } else {
        resultado = lanzado.error();
      }
    }
    if (proceso) {
      resultado = proceso->Esperar();
      Llave b(t.trabajador_mu_);
      t.cmd = nullptr;
    }
    proceso.reset();
    if (Parando()) return;
    const std::string linea = fmt::format("PHP en el puerto {} se ha parado ({}): se vuelve a lanzar", t.puerto,
                                          resultado ? std::string("<nil>") : resultado.error().Mensaje());
    if (opciones_.registrar) {
      opciones_.registrar(linea);
    } else {
      Registrar(linea);
    }
    if (esperarParada(opciones_.pausa)) return;
  }
}

void Pool::Servir(Intercambio& x) {
  // Watching the client costs a round trip to the connection's I/O thread: only a request
  // that finds every worker busy pays it.
  std::optional<std::size_t> i = libres_.TomarSiLibre();
  if (!i) i = libres_.Tomar(x.SeFue());
  if (!i) return;
  Trabajador& t = *trabajadores_[*i];
  if (opciones_.afluencia != nullptr) opciones_.afluencia->Entra();
  (void)reenviar(x, static_cast<unsigned short>(t.puerto), kTextoReiniciando, [&t] { return Murio(t); });
  if (opciones_.afluencia != nullptr) opciones_.afluencia->Sale();
  libres_.Devolver(*i);
}

std::optional<Reenvio> Pool::ReenvioSiLibre() {
  const std::optional<std::size_t> i = libres_.TomarSiLibre();
  if (!i) return std::nullopt;
  Trabajador& t = *trabajadores_[*i];
  Reenvio r;
  r.puerto = static_cast<unsigned short>(t.puerto);
  r.textoError = kTextoReiniciando;
  r.murio = [&t] { return Murio(t); };
  if (opciones_.afluencia != nullptr) opciones_.afluencia->Entra();
  r.devolver = [this, i = *i] {
    if (opciones_.afluencia != nullptr) opciones_.afluencia->Sale();
    libres_.Devolver(i);
  };
  return r;
}

bool Pool::Murio(Trabajador& t) {
  std::shared_ptr<Proceso> cmd;
  {
    Llave b(t.trabajador_mu_);
    cmd = t.cmd;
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
