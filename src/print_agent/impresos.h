// The jobs printed whose "print-done" the queue has not acknowledged yet, per queue, kept on
// disk ("impresos.json", beside "config.json") so that a job the queue hands out again after
// a lost report, a stop or a power cut is reported done instead of printed twice. A job goes
// in once the printer has taken it and before its report, and leaves when the report is
// acknowledged. Each queue keeps its last kMaxImpresos jobs, none older than kVidaImpreso (a
// POS whose numbering starts again is not blocked for long). A queue is known by a digest of
// its address and token, so the file holds no secret. Only the print loop's thread uses it.
//
// The file is a journal, one JSON document a line: the first line the whole record, written
// by durable replace, then one line a change, appended. A job recorded costs one appended
// line and one sync (a replace costs two syncs, and the loop pays it on every ticket); the
// file is rewritten whole at the first write after a start and every kLineasDiario lines.
// Only the last line can be cut short by a power cut, and a line cut short was never synced,
// so it is dropped on reading.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/disco.h"
#include "base/reloj.h"
#include "base/resultado.h"
#include "print_agent/config.h"

namespace bv {

inline constexpr size_t kMaxImpresos = 200;
inline constexpr Duracion kVidaImpreso = std::chrono::hours(24);
inline constexpr int kLineasDiario = 1000;

class Impresos {
 public:
  // Reads ruta; empty ruta: a record in memory only (it still covers a report lost while the
  // program runs). A missing file is an empty record; an unreadable or corrupt one is set
  // aside as ruta + ".roto" and logged, and the record starts with what the lines before the
  // damage said (empty when the first line is damaged).
  static std::unique_ptr<Impresos> Nuevos(std::string ruta, Reloj& reloj,
                                          Disco& disco = DiscoDelSistema());

  // Whether job id of this queue was printed and its report not acknowledged.
  bool Contiene(const Config& cola, std::int64_t id);
  // This queue's jobs waiting for their report, oldest first.
  std::vector<std::int64_t> Pendientes(const Config& cola);
  // Records a printed job and makes the record durable before returning (with any removal
  // `Quitar` left in memory). On a failure to write, the job stays recorded in memory and the
  // error says why.
  [[nodiscard]] Hecho Anotar(const Config& cola, std::int64_t id);
  // The queue acknowledged the job's report. Reaches the disk with the next write (an
  // acknowledged job still on disk after a stop only costs one more "print-done").
  void Quitar(const Config& cola, std::int64_t id);
  // Writes what `Quitar` left only in memory; nothing when there is nothing new.
  [[nodiscard]] Hecho Guardar();

  const std::string& Ruta() const { return ruta_; }

  ~Impresos();
  Impresos(const Impresos&) = delete;
  Impresos& operator=(const Impresos&) = delete;

 private:
  struct Entrada {
    std::int64_t id = 0;
    std::int64_t hora = 0;  // seconds since the epoch, wall clock
  };

  Impresos(std::string ruta, Reloj& reloj, Disco& disco)
      : ruta_(std::move(ruta)), reloj_(reloj), disco_(disco) {}
  void cargar();
  void podar();
  // Appends lineas (and what waits in porEscribir_) and syncs; the whole record instead when
  // the journal is not open or long enough.
  Hecho escribir(const std::string& lineas);
  Hecho reescribir();
  static std::optional<std::string> clave(const Config& cola);

  const std::string ruta_;
  Reloj& reloj_;
  Disco& disco_;
  std::map<std::string, std::vector<Entrada>> colas_;  // by queue digest, oldest first
  std::string porEscribir_;                            // removals in memory only, as journal lines
  // The journal open for appending, and its lines; closed until the first write rewrites it
  // (which also drops a line a cut left unfinished) and after a failed append.
  std::optional<Fichero> diario_;
  int lineas_ = 0;
};

}  // namespace bv
