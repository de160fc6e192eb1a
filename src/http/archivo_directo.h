// A request answered from a file on the connection's I/O thread, without a handler thread
// (see `ArchivoDirecto`): the head straight into the socket, then the file's bytes by the
// system where it can (from the page cache to the socket), else through a buffer.
// Ownership: a member of its `Conexion`; owns the open file while it is sent. Threads: the
// connection's strand only; every asynchronous step holds the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/archivo_envio.h"
#include "http/servidor_http.h"

namespace bv::detalle {

class Conexion;

class EnvioArchivo {
 public:
  EnvioArchivo(Conexion& conexion, const ArchivoDirecto& archivos, std::chrono::milliseconds tiempoSinDatos)
      : c_(conexion), archivos_(archivos), tiempoSinDatos_(tiempoSinDatos) {}

  // The request (a GET or HEAD without body) answered from a file, when the server has one
  // for it that opens; false leaves it to the handler.
  bool Servir();

 private:
  void enviarCabecera();
  void enviar();
  void enviarPorBuffer();
  void esperarEscritura();
  void enviado();

  Conexion& c_;
  const ArchivoDirecto& archivos_;
  const std::chrono::milliseconds tiempoSinDatos_;
  std::string cabecera_;  // what is still to go of the answer's head
  std::optional<ArchivoEnvio> archivo_;
  std::uint64_t desde_ = 0;
  std::uint64_t quedan_ = 0;
  std::vector<char> buffer_;  // read buffer when the system cannot send files itself
  bool noBloqueante_ = false;  // the socket's own mode
};

}  // namespace bv::detalle
