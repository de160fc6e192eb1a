// What the front door of the local POS does with each request: the first-run page while the
// application is not installed; afterwards a static asset straight from the application
// folder when the path asks for one that exists (sent by the server itself, see
// `archivosDePuerta`), and everything else to the PHP workers (forwarded by the server itself
// while a worker is idle and the request has no body, see `reenvioDePuerta`). Static assets
// never occupy a PHP worker.
//
// No state of its own; any handler thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/servidor.h"

namespace bv {

class Pool;

// The file an asset path names under the application folder, or empty text when the path is
// not an asset path (case-sensitive "/Dinamic/Assets/" or "/node_modules/" at its start) or
// holds ".." anywhere. Whether it is a file that exists is left to opening it: asked first,
// it would cost every asset a second lookup.
std::string archivoEstatico(const std::string& app, std::string_view rutaDecodificada);

struct Puerta {
  std::string app;                               // the application folder
  std::function<bool()> instalado;               // asked at every request
  std::function<void(Intercambio&)> bienvenida;  // the first-run page
  Pool* pool = nullptr;
  // Told when the application has answered a request that may have changed its data (any
  // method but GET and HEAD: a sale may have queued a ticket); none: nobody is told.
  std::function<void()> escrito;
  // Counts every request that reaches the application, the print queue's ("/Tpv", which
  // the shop's own print loop asks every few seconds) excepted: how busy the shop is, for the
  // update that waits until it is quiet. None: nothing counted.
  std::atomic<std::uint64_t>* visitas = nullptr;
  // Its server's I/O threads (hilosDePuerta).
  int hilosES = limites::kHilosES;
};

// The front door's I/O threads for a computer: one per processor, as every request of the
// shop passes through them twice (from the tablet, to the worker and back), at least two and
// at most 16.
int hilosDePuerta(unsigned procesadores);

// The handler: the first-run page, or the PHP workers.
Manejador manejadorDePuerta(Puerta puerta);
// The assets the server sends from its I/O threads: only once the application is installed.
ArchivoDirecto archivosDePuerta(const Puerta& puerta);
// The requests forwarded to an idle PHP worker from the server's I/O threads: only once the
// application is installed; the rest go through the handler.
ReenvioDirecto reenvioDePuerta(const Puerta& puerta);
// The front door's server on `escucha`: the handler, the assets and the forwarding above.
std::shared_ptr<ServidorHttp> servidorDePuerta(std::unique_ptr<Escucha> escucha, Puerta puerta);

}  // namespace bv
