// A request answered from a file on the connection's I/O thread, without a handler thread
// (see `ArchivoDirecto`): the head straight into the socket, then the file's bytes by the
// system where it can (from the page cache to the socket), else through a buffer. The file
// comes from the server's open files (archivos_abiertos.h); a plain request for the whole
// file gets the head those keep written, the rest (conditions, ranges) one made for it.
// Ownership: a member of its connection, reached as its `Cauce`; owns the open file while it
// is sent. Threads: the connection's strand only; every asynchronous step holds the
// connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/archivos_abiertos.h"
#include "http/cauce.h"
#include "http/servidor.h"

namespace bv::detalle {

class EnvioArchivo {
 public:
  EnvioArchivo(Cauce& conexion, const ArchivoDirecto& archivos, ArchivosAbiertos& abiertos,
               std::chrono::milliseconds tiempoSinDatos)
      : c_(conexion), archivos_(archivos), abiertos_(abiertos), tiempoSinDatos_(tiempoSinDatos) {}

  // The request (a GET or HEAD without body) answered from a file, when the server has one
  // for it that opens; false leaves it to the handler.
  bool Servir();

 private:
  void enviarCabecera();
  void enviar();
  void enviarPorBuffer();
  void esperarEscritura();
  void enviado();

  Cauce& c_;
  const ArchivoDirecto& archivos_;
  ArchivosAbiertos& abiertos_;
  const std::chrono::milliseconds tiempoSinDatos_;
  std::string cabecera_;  // what is still to go of the answer's head; its room is kept
  std::shared_ptr<const ArchivoAbierto> archivo_;
  std::uint64_t desde_ = 0;
  std::uint64_t quedan_ = 0;
  std::vector<char> buffer_;   // read buffer when the system cannot send files itself
  bool noBloqueante_ = false;  // the socket's own mode
};

}  // namespace bv::detalle
