#include "package/recepcion.h"

#include <fmt/format.h>

namespace bv {

ReceptorArchivo::ReceptorArchivo(std::string parte, unsigned permisos, Disco& disco, Reloj& reloj,
                                 long long limite, Avance avance)
    : parte_(std::move(parte)),
      permisos_(permisos),
      disco_(disco),
      reloj_(reloj),
      limite_(limite),
      avance_(std::move(avance)) {}

bool ReceptorArchivo::Cabeza(long estado, long long largo) {
  if (estado != 200) return false;
  if (limite_ >= 0 && largo > limite_) {
    excedido = true;
    error =
        Error(fmt::format("la descarga anuncia {} bytes, más de los {} esperados", largo, limite_));
    return false;
  }
  auto f = disco_.Crear(parte_, permisos_);
  if (!f) {
    error = f.error();
    return false;
  }
  archivo.emplace(std::move(*f));
  total_ = largo;
  proximoAviso_ = reloj_.AhoraMonotono() + std::chrono::seconds(1);
  return true;
}

bool ReceptorArchivo::Trozo(std::string_view datos) {
  if (limite_ >= 0 && recibidos_ + static_cast<long long>(datos.size()) > limite_) {
    excedido = true;
    error = Error(fmt::format("la descarga pasa de los {} bytes esperados", limite_));
    return false;
  }
  if (auto r = disco_.Escribir(*archivo, datos); !r) {
    error = r.error();
    return false;
  }
  sha.Anadir(datos);
  recibidos_ += static_cast<long long>(datos.size());
  if (avance_ && reloj_.AhoraMonotono() >= proximoAviso_) {
    proximoAviso_ = reloj_.AhoraMonotono() + std::chrono::seconds(1);
    avance_(recibidos_, total_, false);
  }
  return true;
}

void ReceptorArchivo::Fin() {
  if (avance_) avance_(recibidos_, total_, true);
}

Hecho ReceptorArchivo::Cerrar() {
  Hecho r = disco_.Sincronizar(*archivo);
  if (r) r = disco_.Cerrar(*archivo);
  if (!r) Descartar();
  return r;
}

void ReceptorArchivo::Descartar() {
  if (!archivo) return;
  archivo.reset();
  // What is left of a download gone wrong is of no use to anyone.
  (void)disco_.Borrar(parte_);
}

}  // namespace bv
