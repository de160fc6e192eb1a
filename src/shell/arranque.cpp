#include "shell/arranque.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/diario.h"
#include "base/entorno.h"
#include "base/escucha.h"
#include "base/programa.h"
#include "base/rutas.h"
#include "base/suelto.h"
#include "http/servidor.h"
#include "local_pos/ajustes.h"
#include "local_pos/local.h"
#include "local_pos/red.h"
#include "local_pos/sin_arrancar.h"
#include "package/descargar.h"
#include "package/nombre.h"
#include "print_agent/archivo.h"
#include "print_agent/bucle.h"
#include "print_agent/config.h"
#include "print_agent/impresos.h"
#include "print_agent/sistema.h"
#include "shell/actualizador.h"
#include "shell/bucle_principal.h"
#include "shell/copia_local.h"
#include "shell/cortafuegos.h"
#include "shell/datos.h"
#include "shell/instalar.h"
#include "shell/misma_ruta.h"
#include "shell/modo.h"
#include "shell/navegador.h"
#include "shell/registro.h"
#include "shell/senales.h"
#include "shell/vigilante.h"
#include "status_web/web.h"

namespace bv {
namespace {

// Another copy of this mode holds the port: show it to the user (unless started in the
// background) and leave.
int segundaInstancia(bool fondo, bool local, const std::string& direccion) {
  if (!fondo) {
    if (local) {
      abrirVentana(direccion + "abrir");
    } else {
      abrirNavegador(direccion);
    }
  }
  return 0;
}

// After a background start: the application opens by itself once it is served, and only
// when installed (before that, its first-run page is for a user who opened it).
void abrirCuandoEsteListo(Local& local) {
  std::thread([&local] {
    while (!local.Listo()) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (local.Instalado()) abrirVentana(local.URL());
  }).detach();
}

// Backups running now: an update never starts during one.
std::atomic<int> g_copias{0};

// The program updates itself when it runs as installed, unless BV_ACTUALIZACION is "no".
std::unique_ptr<Actualizador> actualizador(const Compilacion& compilacion, bool local,
                                           const std::string& instalada, int puertoEstado,
                                           Bucle& bucle, Local* pos) {
  if (variable("BV_ACTUALIZACION") == "no") return nullptr;
  OpcionesActualizacion o;
  o.busqueda.base = basePaquetes();
  o.busqueda.clave = claveDelEditor();
  o.busqueda.programa = local ? "brevanto-tpv" : "brevanto-impresion";
  o.busqueda.sistema = sistemaDeProgramas();
  o.busqueda.version = std::string(compilacion.version);
  o.instalado = instalada;
  o.memoria = unirRuta(carpetaDatos(), "actualizacion.json");
  o.puertoEstado = puertoEstado;
  ajustesDelEntorno(o);
  TiendaParaActualizar t;
  t.actividad = [&bucle, pos] {
    const Estado e = bucle.Estado();
    const std::uint64_t trabajo =
        e.Trabajos.empty()
            ? 0
            : static_cast<std::uint64_t>(e.Trabajos.front().Hora.time_since_epoch().count());
    return (pos != nullptr ? pos->Visitas() : 0) * 1000003u + trabajo;
  };
  t.copiaEnCurso = [] { return g_copias.load() > 0; };
  t.arrancando = [pos] { return pos != nullptr && !pos->Listo() && pos->Estado().Error.empty(); };
  t.localListo = [pos] { return pos != nullptr && pos->Listo(); };
  t.impresionEnMarcha = [&bucle] { return bucle.Estado().UltimoPaso != Pared{}; };
  t.parar = [pos] {
    if (pos != nullptr) pos->Parar();
  };
  t.lanzar = lanzarSuelto;
  // Other threads are still running: skip static destructors, as the orderly stop does.
  t.salir = [] { std::_Exit(0); };
  return std::make_unique<Actualizador>(std::move(o), std::move(t), RelojReal());
}

}  // namespace

int arrancar(const Compilacion& compilacion, const std::vector<std::string>& args) {
  if (!args.empty() && args.front() == kVigilarActualizacion) {
    return vigilarActualizacion(compilacion,
                                std::vector<std::string>(args.begin() + 1, args.end()));
  }
  // Started by the update's watchdog: in the background, and the shop's window is still open.
  const bool actualizado = !args.empty() && args.front() == kActualizado;
  const bool fondo = esSegundoPlano(args) || actualizado;
  const bool local = esLocal(compilacion.modo, variable("BV_MODO"));
  const std::string puerto = puertoDeEstado(local, variable("BV_PUERTO"));
  const std::string direccion = direccionDeEstado(puerto);

  auto escucha = Escucha::Reclamar(puerto);
  if (!escucha) return segundaInstancia(fondo, local, direccion);

  // Hand-off: a copy started from anywhere else installs itself and lets the installed
  // copy run. Every failure here means running in place, silently.
  const auto yo = rutaDelPrograma();
  const std::string instalada = rutaInstalada(local);
  if (yo && variable("BV_NO_INSTALAR").empty() && !mismaRuta(*yo, instalada)) {
    if (instalar(*yo, local)) {
      (*escucha)->Cerrar();
      if (lanzar(instalada)) return 0;
      escucha = Escucha::Reclamar(puerto);
      // Someone took the port in the meantime: that copy serves the user.
      if (!escucha) return segundaInstancia(fondo, local, direccion);
    }
  }

  const std::string carpeta = carpetaDatos();
  registro(carpeta);

  std::unique_ptr<Impresoras> impresoras = impresoraDePrueba();
  if (!impresoras) impresoras = impresorasDelSistema();

  const std::string config = rutaConfig(variable("BV_CONFIG"), carpeta);
  // A missing or broken file just leaves the agent unconnected.
  const ConfigCargada cargada = CargarConfig(config);
  // The printed jobs not yet acknowledged live beside the configuration: both the agent's
  // own queue and local mode's go through this one loop.
  Bucle bucle(std::make_unique<Cliente>(cargada.cfg, std::string(compilacion.version)), *impresoras,
              RelojReal(),
              Impresos::Nuevos(unirRuta(carpetaDe(config), "impresos.json"), RelojReal()));

  // Live for the rest of the process, like everything made here.
  std::unique_ptr<Local> pos;
  std::unique_ptr<LocalSinArrancar> sinArrancar;
  LocalParaWeb* paraWeb = nullptr;
  if (local) {
    DependenciasLocal d;
    d.cortafuegos = PermitirTablets;
    d.arranque.puertoEstado = (*escucha)->Puerto();
    d.copia = [](const PartesCopia& p, bool forzar) {
      g_copias.fetch_add(1);
      Hecho r = subirCopia(p, forzar);
      g_copias.fetch_sub(1);
      return r;
    };
    // The name "tpv.local" on the interfaces the status page lists for tablets. Tests that
    // run the program outside a network of their own turn it off, so that nothing of theirs
    // goes out on the machine's network.
    if (variable("BV_SIN_NOMBRE").empty()) {
      d.arranque.interfacesNombre = [] { return interfacesParaNombre(direccionesDeInterfaces()); };
    }
    auto nuevo = NuevoLocal(unirRuta(carpeta, "local"), bucle, RelojReal(), std::move(d));
    if (nuevo) {
      pos = std::move(*nuevo);
      Local* l = pos.get();
      paraWeb = l;
      std::thread([l] { l->Iniciar(); }).detach();
      if (auto r = vigilarSenales([l] { l->Parar(); }); !r) Registrar(r.error().Mensaje());
    } else if (es(nuevo.error(), sinApartar())) {
      // A local.json that another program holds stops the POS only: the status page says
      // why and the tickets go on printing.
      Registrar("Brevanto Local: {}", nuevo.error().Mensaje());
      sinArrancar = std::make_unique<LocalSinArrancar>(nuevo.error());
      paraWeb = sinArrancar.get();
    } else {
      Registrar("Brevanto Local: {}", nuevo.error().Mensaje());
      return 1;
    }
  }

  // Only the installed program replaces itself: a copy run from elsewhere is someone trying it.
  std::unique_ptr<Actualizador> act;
  if (yo && mismaRuta(*yo, instalada)) {
    act = actualizador(compilacion, local, instalada, (*escucha)->Puerto(), bucle, pos.get());
  }
  auto web = NuevaWeb(bucle, *impresoras, config, std::string(compilacion.version), RelojReal(),
                      paraWeb, act.get());

  // Serving ends only with the process; if it ever stops, nothing is done about it.
  ServidorHttp servidor(std::move(*escucha), [&web](Intercambio& x) { web->ServeHTTP(x); });
  std::thread([&servidor] { servidor.Servir(); }).detach();
  if (act) act->Iniciar();

  if (pos && fondo && !actualizado) abrirCuandoEsteListo(*pos);

  Registrar("programa de {} {} en marcha", nombreDelModo(local), compilacion.version);

  if (!fondo) {
    if (local) {
      abrirVentana(direccion);
    } else {
      abrirNavegador(direccion);
    }
  }

  buclePrincipal(bucle);
}

}  // namespace bv
