// The status server as the tests meet it: a real server on a loopback port with a Web over
// a file printer, a loop without connection and a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/http_prueba.h"
#include "apoyo/temporal.h"
#include "base/reloj_falso.h"
#include "print_agent/archivo.h"
#include "status_web/web.h"

namespace bv::prueba {

// The file printer, plus one named printer that always fails, out of paper.
class ImpresorasDePrueba final : public Impresoras {
 public:
  explicit ImpresorasDePrueba(std::string ruta) : archivo_(std::move(ruta), 80) {}
  Hecho Imprimir(const std::string& nombre, std::string_view datos) override {
    if (nombre == "Rota") return Error("no se puede abrir la impresora \"Rota\": no existe");
    return archivo_.Imprimir(nombre, datos);
  }
  Resultado<std::vector<Impresora>> Lista() override {
    return std::vector<Impresora>{{"Archivo", 80, ""}, {"Rota", 0, "Sin papel"}};
  }
  std::string Predeterminada() override { return "Archivo"; }
  std::string Aviso(const std::string& nombre) override {
    return nombre == "Rota" ? "Sin papel" : "";
  }

 private:
  Archivo archivo_;
};

// A local POS whose state the test sets.
class LocalFalso final : public LocalParaWeb {
 public:
  // Plain fields without a lock: set them before the request whose answer depends on them, as the
  // server answers on another thread.
  bool listo = false, instalado = false;
  int puerto = 8080;
  EstadoLocal estado;
  std::vector<std::string> red;
  std::string nombreRed;
  std::optional<Error> fallo;
  int permisos = 0;
  std::string versionTPV;
  std::vector<ArchivoInforme> archivos;

  bool Listo() const override { return listo; }
  bool Instalado() const override { return instalado; }
  int PuertoWeb() const override { return puerto; }
  std::vector<std::string> DireccionesRed() const override { return red; }
  std::string NombreRed() const override { return nombreRed; }
  EstadoLocal Estado() const override { return estado; }
  std::string VersionTPV() const override { return versionTPV; }
  std::vector<ArchivoInforme> ArchivosInforme() const override { return archivos; }
  Hecho PermitirTablets() override {
    // Counted before the failure is looked at: with fallo set, one call returns the error and
    // still leaves permisos at 1.
    ++permisos;
    if (fallo) return *fallo;
    return {};
  }
};

class ServidorDeEstado : public testing::Test {
 protected:
  void SetUp() override {
    bucle_ = std::make_unique<Bucle>(std::make_unique<Cliente>(Config{}, "2026.09.29"), impresoras_,
                                     reloj_);
    Servir(nullptr);
  }
  void TearDown() override { Parar(); }

  // The status server anew, for the local POS and the updater given (null: print agent mode,
  // no updates), on a port of its own.
  void Servir(LocalParaWeb* local, ActualizacionParaWeb* actualizacion = nullptr) {
    Parar();
    web_ = NuevaWeb(*bucle_, impresoras_, dir_ / "datos/config.json", "2026.09.29", reloj_, local,
                    actualizacion);
    auto e = Escucha::Reclamar("0");
    ASSERT_TRUE(e);
    srv_ = std::make_unique<ServidorHttp>(std::move(*e),
                                          [this](Intercambio& x) { web_->ServeHTTP(x); });
    hilo_ = std::thread([this] { srv_->Servir(); });
    host_ = "127.0.0.1:" + std::to_string(srv_->Puerto());
  }
  void Parar() {
    if (!srv_) return;
    srv_->Parar();
    hilo_.join();
    srv_.reset();
  }

  RespuestaPrueba get(const std::string& objetivo,
                      std::vector<std::pair<std::string, std::string>> c = {}) {
    c.insert(c.begin(), {"Host", host_});
    return pedirHttp(srv_->Puerto(), "GET", objetivo, c);
  }
  RespuestaPrueba post(const std::string& objetivo, const std::string& formulario) {
    return pedirHttp(srv_->Puerto(), "POST", objetivo,
                     {{"Host", host_}, {"Content-Type", "application/x-www-form-urlencoded"}},
                     formulario);
  }
  std::string token() const { return web_->Csrf(); }

  CarpetaPrivada dir_ = carpetaTemporal();
  RelojFalso reloj_;
  ImpresorasDePrueba impresoras_{dir_ / "tickets.bin"};
  std::unique_ptr<Bucle> bucle_;
  std::unique_ptr<Web> web_;
  std::unique_ptr<ServidorHttp> srv_;
  std::thread hilo_;
  std::string host_;
};

}  // namespace bv::prueba
