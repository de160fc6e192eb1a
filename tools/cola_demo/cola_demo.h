// A demonstration POS print queue ("/Tpv") on loopback: it hands out queued tickets to a
// print agent and records every request it receives. Used by the tests (which can also make
// it answer slowly, wrongly or not at all) and by the run script's demo. Not part of the
// program. All operations are thread-safe: estado_mu_ guards the queue, the record and the
// test hook; requests are served on the server's own threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/servidor.h"

namespace bv {

struct PeticionVista {
  std::string metodo;
  std::string objetivo;  // path and query as sent
  std::string ruta;
  std::vector<std::pair<std::string, std::string>> consulta;  // in order
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::string cuerpo;
  std::vector<std::pair<std::string, std::string>> formulario;  // the body, decoded

  std::string Consulta(const std::string& clave) const;
  std::string Campo(const std::string& clave) const;
  std::string Cabecera(const std::string& nombre) const;  // case-insensitive name
};

struct RespuestaDemo {
  int estado = 200;
  std::string cuerpo;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::chrono::milliseconds retraso{0};
  bool cortar = false;  // after the delay, the connection is dropped without an answer
};

class ColaDemo {
 public:
  // Listens on 127.0.0.1 at puerto ("0": any free port).
  static Resultado<std::unique_ptr<ColaDemo>> Nueva(std::string token, std::string puerto = "0");
  ~ColaDemo();

  std::string Url() const;  // "http://127.0.0.1:PORT"
  unsigned short Puerto() const { return servidor_->Puerto(); }
  const std::string& Token() const { return token_; }
  // The connection code a POS would show for this queue.
  std::string Codigo() const;

  // Queues a job as the JSON text handed out by "print-next".
  void EncolarJson(std::string json);
  // Queues a ticket; returns its id.
  std::int64_t Encolar(const std::string& destino, const std::string& impresora,
                       const std::string& bytes);
  size_t Pendientes() const;

  // As a real POS does: a job handed out stays the queue's until its "print-done" or
  // "print-error" is answered, and is handed out again, before any other, until then.
  void Reentregar(bool si);
  // The job numbers whose "print-done" got the queue's own answer, in order.
  std::vector<std::int64_t> Hechos() const;

  std::vector<PeticionVista> Peticiones() const;
  // Waits until at least n requests have arrived (or the time is up); returns the count.
  size_t EsperarPeticiones(size_t n, std::chrono::milliseconds limite) const;

  // Test hook: a returned answer replaces the normal one for that request.
  void Intervenir(std::function<std::optional<RespuestaDemo>(const PeticionVista&)> f);

 private:
  ColaDemo(std::string token, std::unique_ptr<Escucha> escucha);
  // Empty: drop the connection.
  std::optional<RespuestaSaliente> atender(const PeticionEntrante& p);
  RespuestaDemo normal(const PeticionVista& v);  // estado_mu_ held

  const std::string token_;
  std::unique_ptr<ServidorHttp> servidor_;
  std::thread hilo_;

  mutable std::mutex estado_mu_;  // guards everything below
  mutable std::condition_variable nueva_peticion_;
  std::deque<std::string> cola_;
  std::int64_t siguienteId_ = 1;
  std::vector<PeticionVista> peticiones_;
  bool reentregar_ = false;
  std::deque<std::pair<std::string, std::string>> entregados_;  // id and JSON, not yet answered
  std::vector<std::int64_t> hechos_;
  std::function<std::optional<RespuestaDemo>(const PeticionVista&)> intervenir_;
};

// A sample ESC/POS ticket: initialise, a few lines of text, feed and cut.
std::string ticketDeMuestra(int numero);

}  // namespace bv
