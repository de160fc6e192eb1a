// A download's body streamed into a file written aside ("<destino>.parte") while its SHA-256
// is computed in the same pass, for the package and for the program's updates. The caller
// checks the digest, syncs and moves the file into place. One object per transfer, used on
// the downloading thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/cripto.h"
#include "base/disco.h"
#include "base/fichero.h"
#include "base/reloj.h"
#include "http/cliente.h"

namespace bv {

class ReceptorArchivo final : public ClienteHttp::Receptor {
 public:
  // Progress: bytes received, the declared total (-1 unknown), and whether it is the last
  // report; at most once a second, plus once from `Fin`.
  using Avance = std::function<void(long long recibidos, long long total, bool fin)>;

  // limite: more bytes than this stop the transfer with `error` set (negative: no limit).
  ReceptorArchivo(std::string parte, unsigned permisos, Disco& disco, Reloj& reloj,
                  long long limite = -1, Avance avance = {});

  bool Cabeza(long estado, long long largo) override;
  bool Trozo(std::string_view datos) override;

  // The last progress report of a complete transfer.
  void Fin();
  // After a complete transfer: what was written survives a power cut, and the file is
  // closed; on a failure it is removed.
  Hecho Cerrar();
  // Closes and removes what was written (a transfer gone wrong).
  void Descartar();

  const std::string& parte() const { return parte_; }
  long long recibidos() const { return recibidos_; }

  std::optional<Fichero> archivo;  // open from a 200 answer on
  std::optional<Error> error;      // the file's, or the limit's
  bool excedido = false;           // the transfer announced or brought more than the limit
  Sha256 sha;

 private:
  const std::string parte_;
  const unsigned permisos_;
  Disco& disco_;
  Reloj& reloj_;
  const long long limite_;
  const Avance avance_;
  long long total_ = -1;
  long long recibidos_ = 0;
  Monotono proximoAviso_{};
};

}  // namespace bv
