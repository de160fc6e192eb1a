#include "local_pos/puerta.h"

#include <algorithm>
#include <filesystem>

#include "base/rutas.h"
#include "http/peticiones.h"
#include "local_pos/pool.h"

namespace bv {

std::string archivoEstatico(const std::string& app, std::string_view r) {
  const bool activo = r.starts_with("/Dinamic/Assets/") || r.starts_with("/node_modules/");
  // A NUL would end the name early when the system opens it ("a.css%00.php" as a.css).
  if (!activo || r.find("..") != std::string_view::npos || r.find('\0') != std::string_view::npos)
    return {};
  if constexpr (std::filesystem::path::preferred_separator == '/') {
    // Every request for an asset comes here: joined as text, no piece can be absolute or
    // name a drive when "/" is what separates them.
    std::string p = app;
    p.reserve(app.size() + r.size());
    std::size_t i = 1;
    while (i <= r.size()) {
      const std::size_t fin = std::min(r.find('/', i), r.size());
      if (fin > i) {
        if (!p.empty() && p.back() != '/') p += '/';
        p += r.substr(i, fin - i);
      }
      i = fin + 1;
    }
    return p;
  }
  std::filesystem::path p = ruta(app);
  // Joined piece by piece, so the system's own separator is used and no piece is absolute.
  std::size_t i = 1;
  while (i <= r.size()) {
    const std::size_t fin = std::min(r.find('/', i), r.size());
    const std::string_view trozo = r.substr(i, fin - i);
    if (!trozo.empty()) {
      const std::filesystem::path pieza = ruta(trozo);
      // A drive ("C:") or a root inside a piece would replace the folder instead of going
      // below it, on Windows.
      if (pieza.has_root_name() || pieza.has_root_directory()) return {};
      p /= pieza;
    }
    i = fin + 1;
  }
  return textoRuta(p);
}

namespace {

void contar(std::atomic<std::uint64_t>* visitas, const CabecerasEntrantes& p) {
  if (visitas != nullptr && rutaDe(p) != "/Tpv") visitas->fetch_add(1, std::memory_order_relaxed);
}

// GET and HEAD only read; anything else may change the application's data.
bool soloLectura(const CabecerasEntrantes& p) {
  return p.method() == http::verb::get || p.method() == http::verb::head;
}

}  // namespace

Manejador manejadorDePuerta(Puerta puerta) {
  return [puerta = std::move(puerta)](Intercambio& x) {
    contar(puerta.visitas, x.Peticion());
    if (!puerta.instalado()) {
      puerta.bienvenida(x);
      return;
    }
    // The first-run page's own post, sent again after the setup (another tab, a reload):
    // the application has no such page, and the shop wants its POS.
    const CabecerasEntrantes& p = x.Peticion();
    if (p.method() == http::verb::post && rutaDe(p) == "/bienvenida") {
      (void)x.Responder(redirigir(p, http::status::see_other, "/"));
      return;
    }
    puerta.pool->Servir(x);
    if (puerta.escrito && !soloLectura(p)) puerta.escrito();
  };
}

ArchivoDirecto archivosDePuerta(const Puerta& puerta) {
  return
      [app = puerta.app, instalado = puerta.instalado](const CabecerasEntrantes& p) -> std::string {
        if (!instalado()) return {};
        return archivoEstatico(app, rutaDe(p));
      };
}

ReenvioDirecto reenvioDePuerta(const Puerta& puerta) {
  return [instalado = puerta.instalado, pool = puerta.pool, escrito = puerta.escrito,
          visitas = puerta.visitas](const CabecerasEntrantes& p,
                                    const EntregaReenvio& entregar) -> AnteReenvio {
    if (pool == nullptr || !instalado()) return {};
    contar(visitas, p);
    // Told once the exchange is over: the answer has been written, the change made.
    const auto avisando = [escrito](Reenvio r) {
      r.devolver = [devolver = std::move(r.devolver), escrito] {
        if (devolver) devolver();
        escrito();
      };
      return r;
    };
    if (!escrito || soloLectura(p)) return pool->ReenvioOTurno(entregar);
    AnteReenvio ante =
        pool->ReenvioOTurno([entregar, avisando](Reenvio r) { entregar(avisando(std::move(r))); });
    if (auto* r = std::get_if<Reenvio>(&ante)) return avisando(std::move(*r));
    return ante;
  };
}

int hilosDePuerta(unsigned procesadores) {
  return static_cast<int>(std::clamp(procesadores, 2u, 16u));
}

std::shared_ptr<ServidorHttp> servidorDePuerta(std::unique_ptr<Escucha> escucha, Puerta puerta) {
  ArchivoDirecto archivos = archivosDePuerta(puerta);
  ReenvioDirecto reenvio = reenvioDePuerta(puerta);
  OpcionesServidor opciones;
  opciones.hilosES = puerta.hilosES;
  return std::make_shared<ServidorHttp>(std::move(escucha), manejadorDePuerta(std::move(puerta)),
                                        opciones, std::move(archivos), std::move(reenvio));
}

}  // namespace bv
